// The whole run of one process: MPI start, setup, the pass loop, the timed
// report on rank 0, MPI end.
#include "run_driver.hpp"

#include <mpi.h>

#include <cstdio>
#include <ctime>

#include "groups/group_plan.hpp"
#include "groups/group_rows.hpp"
#include "pass_schedule.hpp"
#include "report.hpp"

namespace {

// Only rank 0 writes and reads these, once each; elsewhere they stay zero.
std::clock_t start_clock = 0;
std::clock_t end_clock = 0;

} // namespace

namespace heat2d {

int run_heat2d(int* argc, char*** argv, parameter_maker make_parameters, block_observer observe) {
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
    rank_block block(rp, my_id, p);
    group_rows rows(rp, plan_groups(rp));

    // Pass m turns level m - 1 into level m; nt levels need nt - 1 passes.
    heat2d_hooks hooks;
    run_passes(block, rows, 1, rp.nt - 1, hooks);

    // Rank 0 stops its clock after its own last pass, without waiting for
    // the others.
    if (my_id == 0) {
        end_clock = elapsed_clicks();
        const report_values values = make_report(start_clock, end_clock);
        std::printf(report_format, values.clicks, static_cast<double>(values.seconds));
    }

    if (observe != nullptr) {
        observe(block);
    }

    MPI_Finalize();
    return 0;
}

} // namespace heat2d
