// The rule that picks a run's group shape, and the shapes that tools force:
// the depth, the margin panels reach out by and the panel width.
#include <gtest/gtest.h>

#include "../support/small_grid.hpp"
#include "groups/group_shape.hpp"
#include "problem/run_parameters.hpp"

namespace {

using heat2d::run_parameters;
using heat2d::testing::small_parameters;

// What heat2d itself picks: plain passes for blocks that stay in the cache,
// and for the full-size blocks a depth whose bands fit and panels of whole
// cache lines.
TEST(GroupShape, ChoicesForTheBuiltInGrid) {
    EXPECT_EQ(heat2d::heat2d_shape(small_parameters(3, 20, 101)).depth, 1);
    for (int p : {2, 16, 64}) {
        const run_parameters rp = heat2d::make_run_parameters(p);
        const int depth = heat2d::heat2d_shape(rp).depth;
        EXPECT_GE(depth, 2) << "p=" << p;
        EXPECT_TRUE(heat2d::group_fits(rp.nx + 1, depth)) << "p=" << p;
        const int panel = heat2d::heat2d_shape(rp).panel_columns;
        EXPECT_EQ(panel % heat2d::panel_alignment, 0) << "p=" << p;
        EXPECT_GE(panel, 0);
        EXPECT_LT(panel, rp.ny);
    }
}

struct forced_case {
    int depth, panel;                        // asked for
    int want_depth, want_margin, want_panel; // got
};

// Depths below 1 are plain passes, which have no margin and no panels; the
// margin is the depth rounded up to whole cache lines; a panel narrower than
// min_panel_margins margins is widened to that; heat2d's own width (-1) on a
// row narrower than a panel is whole rows.
TEST(GroupShape, ForcedShapes) {
    const forced_case cases[] = {
        {0, -1, 1, 0, 0},    {1, 64, 1, 0, 0},     {3, 0, 3, 8, 0},
        {8, 0, 8, 8, 0},     {9, 0, 9, 16, 0},     {8, 10, 8, 8, 32},
        {8, 100, 8, 8, 100}, {16, 40, 16, 16, 64}, {8, -1, 8, 8, 0},
    };
    const run_parameters rp = small_parameters(3, 20, 20);
    for (const forced_case& c : cases) {
        const heat2d::group_shape shape = heat2d::forced_shape(rp, c.depth, c.panel);
        EXPECT_EQ(shape.depth, c.want_depth) << "depth " << c.depth << " panel " << c.panel;
        EXPECT_EQ(shape.margin, c.want_margin) << "depth " << c.depth << " panel " << c.panel;
        EXPECT_EQ(shape.panel_columns, c.want_panel) << "depth " << c.depth << " panel " << c.panel;
    }
}

} // namespace
