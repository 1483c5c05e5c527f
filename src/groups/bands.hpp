// A group's bands: the rows near either side of the block, which need the
// neighbours' rows, made level by level after each pass's exchange.
#pragma once

#include <cstdint>

#include "groups/group_rows.hpp"
#include "problem/level_writer.hpp"
#include "stepping/level_rules.hpp"

namespace heat2d {

// Pass first - 1 + s of a group (s = 1 .. count) that began with pass first
// and whose interior advance_interior has made, after the pass's exchange has
// brought the neighbours' rows of level first - 2 + s: level first - 1 + s of
// rows 1 .. s and n - s + 1 .. n into both grids, then the ghost rows
// refreshed from rows 1 and n, as a plain pass leaves them. After s = count
// every own row of both grids holds level first - 1 + count.
void advance_bands(const level_writer& w, group_rows& rows, const level_rules& rules,
                   std::int32_t first, std::int32_t s);

} // namespace heat2d
