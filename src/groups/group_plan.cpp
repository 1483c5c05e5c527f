// How a run takes its passes: the depth of its groups and their panels.
#include "groups/group_plan.hpp"

#include <unistd.h>

#include <algorithm>

#include "groups/group_rows.hpp"

namespace heat2d {

namespace {

// Blocks whose two grids exceed this are far beyond any core's share of the
// last-level cache.
constexpr std::int64_t cached_block_bytes = std::int64_t{16} << 20;

// Beyond eight levels a group measured no faster, and its bands' passes grow.
constexpr std::int32_t deep_group = 8;

// The rows of all levels of a panel take about this much of the core's L2,
// and at most half of it; the rest is for the rows that stream in and the
// rows kept for the bands. Measured fastest on cores with 512 KB and with
// 2 MB of L2 alike: narrower panels spend more of their sweep on halos and
// on the start of each row, wider ones leave the cache.
constexpr long panel_rows_bytes = long{256} << 10;

// Where the system does not tell its L2 size.
constexpr long fallback_l2_bytes = long{1} << 20;

// A panel's window reaches past its columns by the group's depth, rounded
// up to whole cache lines so that panels start on them.
constexpr std::int32_t halo_of(std::int32_t depth) noexcept {
    return (depth + panel_alignment - 1) / panel_alignment * panel_alignment;
}

} // namespace

std::int32_t group_depth(const run_parameters& rp) noexcept {
    const std::int64_t bytes =
        2 * (std::int64_t{rp.nx} + 3) * rp.ny * static_cast<std::int64_t>(sizeof(double));
    return bytes > cached_block_bytes ? deep_group : 1;
}

std::int32_t panel_width(const run_parameters& rp, std::int32_t depth) noexcept {
    long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (l2 <= 0) {
        l2 = fallback_l2_bytes;
    }
    const std::int32_t halo = halo_of(depth);
    const long window_bytes = std::min(panel_rows_bytes, l2 / 2) / (long{rows_per_level} * depth);
    const long columns = window_bytes / static_cast<long>(sizeof(double)) - 2 * halo;
    const long panel =
        std::max(columns / panel_alignment * panel_alignment, long{min_panel_halos} * halo);
    return panel >= rp.ny ? 0 : static_cast<std::int32_t>(panel);
}

group_plan plan_groups(const run_parameters& rp) noexcept {
    return plan_groups(rp, group_depth(rp));
}

group_plan plan_groups(const run_parameters& rp, std::int32_t depth,
                       std::int32_t panel_columns) noexcept {
    group_plan plan;
    plan.depth = std::max(depth, 1);
    if (plan.depth == 1) {
        return plan;
    }
    plan.halo = halo_of(plan.depth);
    if (panel_columns < 0) {
        plan.panel_columns = panel_width(rp, plan.depth);
    } else if (panel_columns > 0) {
        plan.panel_columns = std::max(panel_columns, min_panel_halos * plan.halo);
    }
    return plan;
}

bool group_fits(std::int32_t own_rows, std::int32_t count) noexcept {
    return count >= 2 && std::int64_t{own_rows} >= 2 * std::int64_t{count} + 2;
}

} // namespace heat2d
