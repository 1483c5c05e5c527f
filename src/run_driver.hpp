// The whole run of one process: MPI start, setup, the pass loop, the timed
// report on rank 0, MPI end.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

using parameter_maker = run_parameters (*)(std::int32_t p);

// Rank my_id's part of a job of p ranks on these parameters, with MPI
// running: setup, every pass in the block's plan, and on rank 0 the report
// line, timed from before setup to after its own last pass. Returns the block
// as the last pass left it.
rank_block run_timed(const run_parameters& rp, std::int32_t my_id, std::int32_t p);

// MPI start, run_timed on make_parameters(p), MPI end. `make_parameters` is
// make_run_parameters for the program itself; tests hand in a maker of small
// grids to run this very driver in seconds. argc and argv go to MPI_Init and
// are used for nothing else. Returns 0.
int run_heat2d(int* argc, char*** argv, parameter_maker make_parameters);

} // namespace heat2d
