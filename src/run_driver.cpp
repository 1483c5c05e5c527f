// The whole run of one process: MPI start, setup, the pass loop, the timed
// report on rank 0, MPI end.
#include "run_driver.hpp"

#include <mpi.h>

#include <cstdio>
#include <ctime>

#include "pass_group.hpp"
#include "problem/local_grid.hpp"
#include "report.hpp"

namespace {

// Only rank 0 writes and reads these, once each; elsewhere they stay zero.
std::clock_t start_clock = 0;
std::clock_t end_clock = 0;

} // namespace

namespace heat2d {

int run_heat2d(int* argc, char*** argv, parameter_maker make_parameters, field_observer observe) {
    MPI_Init(argc, argv);
    int my_id = 0;
    int p = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_id);
    MPI_Comm_size(MPI_COMM_WORLD, &p);

    // No barrier: rank 0's span starts as soon as it knows who it is, and
    // covers setup as well as every pass.
    if (my_id == 0) {
        start_clock = elapsed_clicks();
    }

    const run_parameters rp = make_parameters(p);
    local_grid lg = make_local_grid(rp, my_id);
    split_rows sr = make_split_rows(rp, split_depth(rp));

    // Pass m turns level m - 1 into level m; nt levels need nt - 1 passes,
    // taken in groups that each read the block from memory once.
    const std::int64_t last = std::int64_t{rp.nt} - 1;
    for (std::int64_t m = 1; m <= last; m += sr.depth) {
        run_pass_group(lg, rp, sr, my_id, p, static_cast<std::int32_t>(m),
                       group_length(sr, m, last));
    }

    // Rank 0 stops its clock after its own last pass, without waiting for
    // the others.
    if (my_id == 0) {
        end_clock = elapsed_clicks();
        const report_values values = make_report(start_clock, end_clock);
        std::printf(report_format, values.clicks, static_cast<double>(values.seconds));
    }

    if (observe != nullptr) {
        observe(lg, rp, my_id, p);
    }

    MPI_Finalize();
    return 0;
}

} // namespace heat2d
