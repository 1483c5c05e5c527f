// The whole run of one process: MPI start, setup, the pass loop, the timed
// report on rank 0, MPI end.
#include "run_driver.hpp"

#include <mpi.h>

#include <cstdio>
#include <ctime>
#include <limits>

#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "report.hpp"

namespace {

// The run's two clock readings. They live at file scope with static storage,
// so that every rank has them, zero from program start; only rank 0 writes
// them, once each, and reads them for its report, and nothing outside this
// file sees them. The report takes their difference in the integer type.
std::clock_t start_clock = 0;
std::clock_t end_clock = 0;

static_assert(std::numeric_limits<std::clock_t>::is_integer &&
                  std::numeric_limits<std::clock_t>::is_signed &&
                  std::numeric_limits<std::clock_t>::digits >= 31,
              "the clock readings need a signed integer clock_t of at least 32 bits");

} // namespace

namespace heat2d {

rank_block run_timed(parameter_maker make_parameters, std::int32_t my_id, std::int32_t p) {
    // No barrier: rank 0's span starts as soon as it knows who it is, and
    // covers setup as well as every pass.
    if (my_id == 0) {
        start_clock = elapsed_clicks();
    }

    rank_block block(make_parameters(p), my_id, p);
    pass_plan plan(block);

    // Pass m turns level m - 1 into level m; nt levels need nt - 1 passes.
    heat2d_hooks hooks;
    run_passes(block, plan, 1, block.parameters().nt - 1, hooks);

    // Rank 0 stops its clock after its own last pass, without waiting for
    // the others.
    if (my_id == 0) {
        end_clock = elapsed_clicks();
        print_report(stdout, make_report(start_clock, end_clock));
    }
    return block;
}

int run_heat2d(int* argc, char*** argv, parameter_maker make_parameters) {
    MPI_Init(argc, argv);
    int my_id = 0;
    int p = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_id);
    MPI_Comm_size(MPI_COMM_WORLD, &p);
    run_timed(make_parameters, my_id, p);
    MPI_Finalize();
    return 0;
}

} // namespace heat2d
