// The whole run of one process: MPI start, setup, the pass loop, the timed
// report on rank 0, MPI end.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

using parameter_maker = run_parameters (*)(std::int32_t p);

// Rank my_id's part of a job of p ranks, with MPI running: on rank 0 the
// start reading of the clock, then setup on make_parameters(p), every pass in
// the block's plan, and on rank 0 the end reading after its own last pass and
// the report line. The timed span covers the whole setup, the parameters
// included. Returns the block as the last pass left it.
rank_block run_timed(parameter_maker make_parameters, std::int32_t my_id, std::int32_t p);

// MPI start, run_timed with make_parameters, MPI end. `make_parameters` is
// make_run_parameters for the program itself; tests hand in a maker of small
// grids to run this very driver in seconds. argc and argv go to MPI_Init and
// are used for nothing else. Returns 0.
int run_heat2d(int* argc, char*** argv, parameter_maker make_parameters);

} // namespace heat2d
