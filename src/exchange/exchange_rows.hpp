// The trade of edge rows between neighbouring ranks before each step.
#pragma once

#include "problem/rank_block.hpp"

namespace heat2d {

// Sends the block's row 1 of u to rank my_id - 1 and row n to rank my_id + 1,
// where those ranks exist, and puts what they send into ghost rows 0 and
// n + 1. The first rank (my_id == 0) always names rank 1, so a one-process
// job ends here with the MPI library's invalid-rank error.
void exchange_rows(rank_block& b);

// The most bytes exchange_rows holds at once for its staging rows: one
// side's row to send and the row received, freed before the other side's.
std::int64_t exchange_rows_bytes(const run_parameters& rp) noexcept;

} // namespace heat2d
