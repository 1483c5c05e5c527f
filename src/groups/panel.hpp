// The panels of a group's interior sweep: the row cut into slabs of columns,
// so that the rows of all levels of one panel stay in the core's cache.
#pragma once

#include <algorithm>
#include <cstdint>

#include "groups/group_shape.hpp"

namespace heat2d {

// A panel makes the columns [made_begin, made_end) of the group's last level.
// Its levels are computed over the window [window_begin, window_end), which
// reaches the shape's margin further on either side where the row goes on:
// level s of the window is right in all but its outer s columns there, and
// the depth is at most the margin. The next panel still reads the level
// before the group in its window's first margin columns, so the last
// `deferred` made columns wait aside until the next panel's commit of the
// same row.
struct panel {
    std::int32_t made_begin;
    std::int32_t made_end;
    std::int32_t window_begin;
    std::int32_t window_end;
    std::int32_t deferred;

    std::int32_t made() const noexcept { return made_end - made_begin; }
    std::int32_t window() const noexcept { return window_end - window_begin; }
};

inline std::int32_t panel_count(const group_shape& shape, std::int32_t ny) noexcept {
    return shape.panel_columns <= 0 || shape.panel_columns >= ny ? 1 : ny / shape.panel_columns;
}

// Panel k of a row of ny columns: the panels share the row evenly, each
// starting on a multiple of panel_alignment.
inline panel panel_at(const group_shape& shape, std::int32_t ny, std::int32_t k) noexcept {
    const std::int32_t panels = panel_count(shape, ny);
    const auto start = [&](std::int32_t q) {
        return q >= panels ? ny
                           : static_cast<std::int32_t>(std::int64_t{q} * ny / panels /
                                                       panel_alignment * panel_alignment);
    };
    panel pn;
    pn.made_begin = start(k);
    pn.made_end = start(k + 1);
    pn.window_begin = std::max(0, pn.made_begin - shape.margin);
    pn.window_end = std::min(ny, pn.made_end + shape.margin);
    pn.deferred = pn.window_end < ny ? shape.margin : 0;
    return pn;
}

} // namespace heat2d
