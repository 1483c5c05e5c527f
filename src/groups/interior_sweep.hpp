// A group's interior: every level of the group at once, in one wave over the
// rows, before the group's first exchange.
//
// Row i at level m depends on rows i - 1, i, i + 1 at level m - 1, so level
// first - 1 + s of own row i (1 .. n) follows from the rank's own rows at
// level first - 1 alone when s + 1 <= i <= n - s: the interior, which narrows
// by a row on either side per level. Wave r makes every row i of every level
// s with i + s = r, lowest level first; a level keeps three rows. Level s of
// row i needs row i + 1 of level s - 1, made earlier in the same wave, and
// rows i and i - 1 of level s - 1 from the two waves before. Every value is
// made by the same rules, row kernel and inputs as in a plain pass, so each
// level is bit for bit what plain passes give.
#pragma once

#include <cstdint>

#include "groups/group_rows.hpp"
#include "problem/level_writer.hpp"
#include "stepping/level_rules.hpp"

namespace heat2d {

// Levels first .. first - 1 + count of the interior, with u holding level
// first - 1 in its own rows and count from 2 to the shape's depth
// (group_fits): leaves level first - 1 + count in rows count + 1 .. n - count
// of u and u_new, and the rows of the levels in between that the bands will
// need in `rows`.
void advance_interior(const level_writer& w, group_rows& rows, const level_rules& rules,
                      std::int32_t first, std::int32_t count);

} // namespace heat2d
