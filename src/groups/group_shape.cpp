// The rule that picks a run's group shape: plain passes while the block stays
// in the cache between passes, else groups deep enough to share one read of
// the block from memory, in panels whose rows stay in the core's L2.
#include "groups/group_shape.hpp"

#include <unistd.h>

#include <algorithm>

#include "groups/group_rows.hpp"

namespace heat2d {

namespace {

// The rule about the cache. A block whose two grids exceed this is far
// beyond any core's share of the last-level cache: a plain pass would read
// it from memory every time, so its passes go in groups. A smaller block
// stays in the cache between passes, where plain passes, which make each row
// with less work, are the faster.
constexpr std::int64_t cached_block_bytes = std::int64_t{16} << 20;

// Beyond eight levels a group measured no faster, and its bands' passes grow.
constexpr std::int32_t deep_group = 8;

// The rows of all levels of a panel take about this much of the core's L2,
// and at most half of it; the rest is for the rows that stream in and the
// rows kept for the bands. Measured fastest on cores with 512 KB and with
// 2 MB of L2 alike: narrower panels spend more of their sweep on margins and
// on the start of each row, wider ones leave the cache.
constexpr long panel_rows_bytes = long{256} << 10;

// Where the system does not tell its L2 size.
constexpr long fallback_l2_bytes = long{1} << 20;

bool beyond_cache(const run_parameters& rp) noexcept {
    const std::int64_t bytes =
        2 * (std::int64_t{rp.nx} + 3) * rp.ny * static_cast<std::int64_t>(sizeof(double));
    return bytes > cached_block_bytes;
}

// A panel's window reaches past its columns by the group's depth, rounded
// up to whole cache lines so that panels start on them.
constexpr std::int32_t margin_of(std::int32_t depth) noexcept {
    return (depth + panel_alignment - 1) / panel_alignment * panel_alignment;
}

// The panel width heat2d uses with this depth, from the core's L2 size (0:
// whole rows). Each level of the sweep keeps rows_per_level rows of the
// window.
std::int32_t panel_width(const run_parameters& rp, std::int32_t depth) noexcept {
    long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (l2 <= 0) {
        l2 = fallback_l2_bytes;
    }
    const std::int32_t margin = margin_of(depth);
    const long window_bytes = std::min(panel_rows_bytes, l2 / 2) / (long{rows_per_level} * depth);
    const long columns = window_bytes / static_cast<long>(sizeof(double)) - 2 * margin;
    const long panel =
        std::max(columns / panel_alignment * panel_alignment, long{min_panel_margins} * margin);
    return panel >= rp.ny ? 0 : static_cast<std::int32_t>(panel);
}

} // namespace

group_shape heat2d_shape(const run_parameters& rp) noexcept {
    return forced_shape(rp, beyond_cache(rp) ? deep_group : 1);
}

group_shape forced_shape(const run_parameters& rp, std::int32_t depth,
                         std::int32_t panel_columns) noexcept {
    group_shape shape;
    shape.depth = std::max(depth, 1);
    if (shape.depth == 1) {
        return shape;
    }
    shape.margin = margin_of(shape.depth);
    if (panel_columns < 0) {
        shape.panel_columns = panel_width(rp, shape.depth);
    } else if (panel_columns > 0) {
        shape.panel_columns = std::max(panel_columns, min_panel_margins * shape.margin);
    }
    return shape;
}

} // namespace heat2d
