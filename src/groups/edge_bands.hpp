// A group's bands: the rows near each edge of the block, which need the
// neighbours' rows, made level by level after each pass's exchange.
#pragma once

#include <cstdint>

#include "groups/group_rows.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

// Pass m0 - 1 + s of a group (s = 1 .. count) that began with pass m0 and
// whose interior advance_interior has made, after the pass's exchange has
// brought the neighbours' rows of level m0 - 2 + s: level m0 - 1 + s of rows
// 1 .. s and n - s + 1 .. n into both grids, then the ghost rows refreshed
// from rows 1 and n, as a plain pass leaves them. After s = count every own
// row of both grids holds level m0 - 1 + count.
void advance_bands(const level_writer& w, group_rows& rows, std::int32_t m0, std::int32_t s);

} // namespace heat2d
