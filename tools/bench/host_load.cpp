// The load on rank 0's host while heat2d-bench's timed passes run.
#include "bench/host_load.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace heat2d {

host_load::host_load(const tool_job& job) {
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, job.my_id(), MPI_INFO_NULL, &host_);
    MPI_Comm_size(host_, &ranks_);
    reads_host_ = job.my_id() == 0;
    const double cores = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
    tick_ = clock_tick_seconds();
    least_span_ = load_ticks_per_core * std::max(cores, 1.0) * tick_;
}

host_load::~host_load() {
    MPI_Comm_free(&host_);
}

void host_load::start() {
    from_ = read();
}

void host_load::stop() {
    while (MPI_Wtime() - from_.wall < least_span_) {
    }
    to_ = read();
}

void host_load::record(bench_measurements& bm) const {
    const double own = to_.own - from_.own;
    double all_own = 0.0;
    MPI_Reduce(&own, &all_own, 1, MPI_DOUBLE, MPI_SUM, 0, host_);
    const double wall = to_.wall - from_.wall;
    const double others = (to_.host.busy - from_.host.busy - all_own) / wall;
    // The ticks of the host's count and the ranks' own differ by a few
    // milliseconds: no less than none.
    bm.other_cpu_cores = std::isnan(others) ? others : std::max(others, 0.0);
    bm.steal_cores = (to_.host.steal - from_.host.steal) / wall;
    bm.load_seconds = wall;
    bm.clock_tick_seconds = tick_;
    bm.host_ranks = ranks_;
}

host_load::reading host_load::read() const {
    return {reads_host_ ? host_cpu_seconds() : host_cpu_times{0.0, 0.0}, own_cpu_seconds(),
            MPI_Wtime()};
}

} // namespace heat2d
