// The commit phase alone: the new level becomes current and the ghost rows of
// u are refreshed.
#pragma once

#include "problem/rank_block.hpp"

namespace heat2d::testing {

// Copies own rows 1 .. n of u_new into u, then row 1 into ghost row 0 and
// row n into ghost row n + 1. The own rows of u_new then mirror u, and the
// block knows it.
void commit_and_refresh(rank_block& b);

} // namespace heat2d::testing
