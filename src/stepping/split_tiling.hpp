// Several passes' steps on a rank's block with the block read from memory
// once: the interior rows go ahead `depth` levels in one sweep, the rows near
// each edge follow level by level, one row exchange per pass as before.
//
// Row i at level m depends on rows i - 1, i, i + 1 at level m - 1, so level
// m0 - 1 + s of own row i (1 .. n, n = nx + 1) follows from the rank's own
// rows at level m0 - 1 alone when s + 1 <= i <= n - s: a trapezoid that
// narrows by a row on either side per level. advance_interior sweeps it, all
// its levels in one wave over the rows, and leaves level m0 - 1 + depth in
// rows depth + 1 .. n - depth of u and u_new, keeping aside the few rows of
// the levels in between that the edges will need. Then, in each pass
// m0 - 1 + s (s = 1 .. depth), after the exchange has brought the
// neighbours' rows of level m0 - 2 + s, finish_edge_rows computes level
// m0 - 1 + s of rows 1 .. s and n - s + 1 .. n from those ghost rows, its own
// level before, and the rows kept aside. Every value is computed by the same
// row kernel from the same inputs as a plain pass computes it, so each level
// is bit for bit the one plain passes give; the exchanges send the same rows
// in the same passes. (One reservation, which the plain passes share: where
// two NaNs of different bits meet in a sum, the kernel's variants need not
// keep the same one. A run makes only the hardware's default NaN.) After the last pass of the group the grid is in the
// state that plain passes leave: both grids hold the new level in every own
// row, and the ghost rows hold copies of the rows beside them.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// The rows a group of passes works in, made once for a run.
struct split_rows {
    std::int32_t depth = 1;         // the most levels one group advances
    std::int32_t halo = 0;          // depth rounded up to whole vectors
    std::int32_t panel_columns = 0; // the sweep's panels, in columns (0: whole rows)
    grid levels;                    // 3 rows for each level 1 .. depth of the sweep
    grid kept;                      // per side, 2 rows for each level 1 .. depth - 1
    double_array strip;             // halo values per row, between two panels
    std::vector<std::uint8_t> notes;
};

// The depth heat2d uses for this block: 1 (plain passes) unless the block is
// far larger than the cache, else as many levels as keep the sweep's rows
// within a core's share of cache.
std::int32_t split_depth(const run_parameters& rp) noexcept;

// The panel width heat2d uses with this depth (0: whole rows).
std::int32_t split_panel_columns(const run_parameters& rp, std::int32_t depth) noexcept;

// Rows for groups of up to `depth` passes (at least 1), whose interior goes
// in panels of about `panel_columns` columns (0: whole rows; at least four
// halos; below 0: heat2d's own choice).
split_rows make_split_rows(const run_parameters& rp, std::int32_t depth,
                           std::int32_t panel_columns = -1);

// Whether a group of `count` passes can split this block: the two edge bands
// of count rows each and the interior between them must not meet.
bool splits(const run_parameters& rp, std::int32_t count) noexcept;

// How many passes the group starting at pass m takes when the last pass is
// `last`: sr.depth, or fewer at the end.
inline std::int32_t group_length(const split_rows& sr, std::int64_t m, std::int64_t last) noexcept {
    const std::int64_t left = last - m + 1;
    return static_cast<std::int32_t>(left < sr.depth ? left : sr.depth);
}

// Before the first exchange of a group of `count` passes (2 .. depth) that
// starts with pass m0: levels m0 .. m0 - 1 + count of the interior, with u
// holding level m0 - 1 in its own rows. Needs splits(rp, count).
void advance_interior(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                      std::int32_t p, std::int32_t m0, std::int32_t count);

// Pass m0 - 1 + s of the group, after its exchange: level m0 - 1 + s of
// rows 1 .. s and n - s + 1 .. n, then the ghost rows refreshed from rows 1
// and n as a plain pass leaves them. After s = count every own row of both
// grids holds level m0 - 1 + count.
void finish_edge_rows(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                      std::int32_t p, std::int32_t m0, std::int32_t count, std::int32_t s);

} // namespace heat2d
