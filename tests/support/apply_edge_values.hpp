// The edge phase alone: the values on the edges of the square that the
// block's role makes it hold, set in u_new at the time of level m.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"

namespace heat2d::testing {

void apply_edge_values(rank_block& b, std::int32_t m);

} // namespace heat2d::testing
