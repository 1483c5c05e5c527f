// The whole run of one process: MPI start, setup, the pass loop, the timed
// report on rank 0, MPI end.
#pragma once

#include <cstdint>

#include "problem/run_parameters.hpp"

namespace heat2d {

using parameter_maker = run_parameters (*)(std::int32_t p);

// `make_parameters` is make_run_parameters for the program itself; tests
// hand in a maker of small grids to run this very driver in seconds.
// argc and argv go to MPI_Init and are used for nothing else. Returns 0.
int run_heat2d(int* argc, char*** argv, parameter_maker make_parameters);

} // namespace heat2d
