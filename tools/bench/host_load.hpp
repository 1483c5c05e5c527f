// The load on rank 0's host while heat2d-bench's timed passes run: the ranks
// on that host, and over a span the CPU time that the other processes there
// take (the host's busy time less the ranks' own) and the time that the
// host under a virtual machine takes from it (steal), over the wall time.
#pragma once

#include <mpi.h>

#include "bench/bench_figures.hpp"
#include "common/machine_info.hpp"
#include "common/tool_start.hpp"

namespace heat2d {

// Only rank 0 reads the host's time; every rank reads its own. The host
// counts in ticks of each core, so a span shorter than load_ticks_per_core
// ticks per core is stretched to that: the ranks keep their cores busy
// until it has passed.
class host_load {
  public:
    // A collective of the job: the host's ranks find each other.
    explicit host_load(const tool_job& job);
    ~host_load();
    host_load(const host_load&) = delete;
    host_load& operator=(const host_load&) = delete;

    void start();
    void stop();

    // The load between start and stop into bm, on rank 0; a collective of
    // the host's ranks.
    void record(bench_measurements& bm) const;

  private:
    struct reading {
        host_cpu_times host = {0.0, 0.0};
        double own = 0.0;
        double wall = 0.0;
    };
    reading read() const;

    MPI_Comm host_ = MPI_COMM_NULL;
    int ranks_ = 0;
    bool reads_host_ = false;
    double tick_ = 0.0;
    double least_span_ = 0.0;
    reading from_;
    reading to_;
};

} // namespace heat2d
