// The panels of a group's interior sweep: the row cut into slabs of columns,
// so that the rows of all levels of one panel stay in the core's cache.
#pragma once

#include <algorithm>
#include <cstdint>

#include "groups/group_plan.hpp"

namespace heat2d {

// A panel makes the columns [made_begin, made_end) of the group's last level.
// Its levels are computed over the window [window_begin, window_end), which
// reaches the plan's halo further on either side where the row goes on: level
// s of the window is right in all but its outer s columns there, and the
// depth is at most the halo. The next panel still reads the level before the
// group in its window's first halo columns, so the last `held` made columns
// wait aside until the next panel's commit of the same row.
struct panel {
    std::int32_t made_begin;
    std::int32_t made_end;
    std::int32_t window_begin;
    std::int32_t window_end;
    std::int32_t held;

    std::int32_t made() const noexcept { return made_end - made_begin; }
    std::int32_t window() const noexcept { return window_end - window_begin; }
};

inline std::int32_t panel_count(const group_plan& plan, std::int32_t ny) noexcept {
    return plan.panel_columns <= 0 || plan.panel_columns >= ny ? 1 : ny / plan.panel_columns;
}

// Panel k of a row of ny columns: the panels share the row evenly, each
// starting on a multiple of panel_alignment.
inline panel panel_at(const group_plan& plan, std::int32_t ny, std::int32_t k) noexcept {
    const std::int32_t panels = panel_count(plan, ny);
    const auto start = [&](std::int32_t q) {
        return q >= panels ? ny
                           : static_cast<std::int32_t>(std::int64_t{q} * ny / panels /
                                                       panel_alignment * panel_alignment);
    };
    panel p;
    p.made_begin = start(k);
    p.made_end = start(k + 1);
    p.window_begin = std::max(0, p.made_begin - plan.halo);
    p.window_end = std::min(ny, p.made_end + plan.halo);
    p.held = p.window_end < ny ? plan.halo : 0;
    return p;
}

} // namespace heat2d
