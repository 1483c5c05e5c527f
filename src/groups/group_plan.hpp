// How a run takes its passes: in groups of consecutive passes whose steps
// read the block from memory once. A group advances the block's interior
// all its levels ahead in one sweep, a panel of columns at a time, before its
// first exchange; the bands of rows at either edge follow level by level,
// one exchange per pass as before.
#pragma once

#include <cstdint>

#include "problem/run_parameters.hpp"

namespace heat2d {

// Columns that panels start and reach out by in multiples of: a cache line,
// and a whole number of vectors of any width.
inline constexpr std::int32_t panel_alignment = 8;

// Panels narrower than this many halos would spend most of their sweep on
// the halos.
inline constexpr std::int32_t min_panel_halos = 4;

struct group_plan {
    std::int32_t depth = 1;         // the most passes of a group (1: one pass at a time)
    std::int32_t halo = 0;          // how far a panel's window reaches past its columns
    std::int32_t panel_columns = 0; // the sweep's panels, in columns (0: whole rows)
};

// The depth heat2d gives groups on this block: 1 (each pass on its own)
// while the block stays in the cache between passes anyway, else enough
// levels that the block's one read from memory is shared by many passes.
std::int32_t group_depth(const run_parameters& rp) noexcept;

// The panel width heat2d uses with this depth, from the core's L2 size (0:
// whole rows).
std::int32_t panel_width(const run_parameters& rp, std::int32_t depth) noexcept;

// heat2d's own plan for the block.
group_plan plan_groups(const run_parameters& rp) noexcept;

// A plan of groups of up to `depth` passes (at least 1) whose interior goes
// in panels of about `panel_columns` columns: 0 whole rows, narrower than
// min_panel_halos halos widened to that, below 0 heat2d's own width.
group_plan plan_groups(const run_parameters& rp, std::int32_t depth,
                       std::int32_t panel_columns = -1) noexcept;

// Whether a group of `count` passes fits a block of `own_rows` rows: its two
// bands of count rows each and the interior between them must not meet. A
// group of one pass is a plain pass.
bool group_fits(std::int32_t own_rows, std::int32_t count) noexcept;

} // namespace heat2d
