// The trade of edge rows between neighbouring ranks before each step.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// Sends row 1 of u to rank my_id - 1 and row nx + 1 to rank my_id + 1, where
// those ranks exist, and puts what they send into ghost rows 0 and nx + 2.
// The first rank (my_id == 0) always names rank 1, so a one-process job ends
// here with the MPI library's invalid-rank error.
void exchange_rows(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p);

} // namespace heat2d
