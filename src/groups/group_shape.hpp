// The shape of a run's groups of consecutive passes, whose steps read the
// block from memory once: a group advances the block's interior all its
// levels ahead in one sweep, a panel of columns at a time, before its first
// exchange; the bands at either side follow level by level, one exchange per
// pass as before. With it the one rule that picks a run's shape from the
// block and the cache, so that the program, the probe and the bench agree.
#pragma once

#include <cstdint>

#include "problem/run_parameters.hpp"

namespace heat2d {

// Columns that panels start and reach out by in multiples of: a cache line,
// and a whole number of vectors of any width.
inline constexpr std::int32_t panel_alignment = 8;

// Panels narrower than this many margins would spend most of their sweep on
// the margins.
inline constexpr std::int32_t min_panel_margins = 4;

struct group_shape {
    std::int32_t depth = 1;         // the most passes of a group (1: plain passes)
    std::int32_t margin = 0;        // how far a panel's window reaches past its columns
    std::int32_t panel_columns = 0; // the sweep's panels, in columns (0: whole rows)
};

// heat2d's own shape for a block of these parameters: depth 1 (plain passes)
// while the block stays in the cache between passes anyway, else groups deep
// enough that the block's one read from memory is shared by many passes, in
// panels as wide as the core's L2 allows.
group_shape heat2d_shape(const run_parameters& rp) noexcept;

// A shape of groups of up to `depth` passes (at least 1) whose interior goes
// in panels of about `panel_columns` columns: 0 whole rows, narrower than
// min_panel_margins margins widened to that, below 0 heat2d's own width for
// the depth.
group_shape forced_shape(const run_parameters& rp, std::int32_t depth,
                         std::int32_t panel_columns = -1) noexcept;

// Whether a group of `count` passes fits a block of `own_rows` rows: its two
// bands of count rows each and the interior between them must not meet. A
// group of one pass is a plain pass.
constexpr bool group_fits(std::int32_t own_rows, std::int32_t count) noexcept {
    return count >= 2 && std::int64_t{own_rows} >= 2 * std::int64_t{count} + 2;
}

} // namespace heat2d
