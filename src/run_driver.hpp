// The whole run of one process: MPI start, setup, the pass loop, the timed
// report on rank 0, MPI end.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

using parameter_maker = run_parameters (*)(std::int32_t p);

// Called with the rank's block after the last pass and before MPI ends.
using block_observer = void (*)(const rank_block& b);

// `make_parameters` is make_run_parameters for the program itself; tests
// hand in a maker of small grids, and an observer of the final field, to run
// this very driver in seconds and check what it computed. The program has no
// observer. argc and argv go to MPI_Init and are used for nothing else.
// Returns 0.
int run_heat2d(int* argc, char*** argv, parameter_maker make_parameters,
               block_observer observe = nullptr);

} // namespace heat2d
