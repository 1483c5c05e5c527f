// The memory floors of heat2d-bench: streaming read and copy.
#include "bench/memory_floors.hpp"

#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "bench/bench_gauges.hpp"
#include "problem/level_writer.hpp"

namespace heat2d {

namespace {

// `measure` on every rank at once, from a barrier: the slowest rank's time
// into `best` on rank 0 where it is shorter.
template <class Measure> void best_of_slowest(Measure&& measure, double& best) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    measure();
    const double local = MPI_Wtime() - t0;
    double slowest = 0.0;
    MPI_Reduce(&local, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    best = std::min(best, slowest);
}

} // namespace

void measure_memory(rank_block& b, bench_measurements& bm) {
    // The copies write u_new behind the step's back: the writer withdraws
    // the block's mirror.
    const level_writer writer(b);
    local_grid& lg = writer.grids();
    stream_copy(lg.u, lg.u_new, store_kind::normal);
    const double grid_bytes = static_cast<double>(lg.u.rows) * lg.u.cols * sizeof(double);
    bm.read_bytes = bm.copy_bytes = 2.0 * bm.ranks * grid_bytes;
    bm.read_seconds = bm.copy_seconds_normal = bm.copy_seconds_nontemporal =
        std::numeric_limits<double>::infinity();
    std::uint64_t read_bits = 0;
    for (int r = 0; r < memory_repeats; ++r) {
        best_of_slowest([&] { read_bits |= stream_read(lg.u, lg.u_new); }, bm.read_seconds);
        best_of_slowest([&] { stream_copy(lg.u, lg.u_new, store_kind::nontemporal); },
                        bm.copy_seconds_nontemporal);
        best_of_slowest([&] { stream_copy(lg.u, lg.u_new, store_kind::normal); },
                        bm.copy_seconds_normal);
    }
    // The bits read are used, so no compiler may drop the loads.
    volatile std::uint64_t read_sink = read_bits;
    (void)read_sink;
    MPI_Barrier(MPI_COMM_WORLD);
}

} // namespace heat2d
