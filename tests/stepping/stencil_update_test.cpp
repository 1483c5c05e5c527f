// The five-point update: exact values with the built-in steps, the region it
// writes, and what it does with huge, infinite and NaN values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/small_grid.hpp"
#include "../support/stencil_update.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"

namespace {

using heat2d::level_writer;
using heat2d::rank_block;
using heat2d::testing::fill;
using heat2d::testing::small_parameters;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double sentinel = -12345.0;

struct stencil_case {
    const char* what;
    double centre, up, down, left, right; // up = row i - 1, down = row i + 1
    double expected;
};

TEST(StencilUpdate, SingleCellValuesWithTheBuiltInSteps) {
    const stencil_case cases[] = {
        {"next row 1.0", 0.0, 0.0, 1.0, 0.0, 0.0, 99.99999999999999},
        {"previous row 1.0", 0.0, 1.0, 0.0, 0.0, 0.0, 99.99999999999999},
        {"next column 1.0", 0.0, 0.0, 0.0, 0.0, 1.0, 99.99999999999999},
        {"centre 1.0", 1.0, 0.0, 0.0, 0.0, 0.0, -398.99999999999994},
        {"constant 1.0", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
        {"constant -3.75", -3.75, -3.75, -3.75, -3.75, -3.75, -3.75},
        {"constant 1e300", 1e300, 1e300, 1e300, 1e300, 1e300, 1e300},
        {"constant subnormal", 4.9e-324, 4.9e-324, 4.9e-324, 4.9e-324, 4.9e-324, 4.9e-324},
        // 2c overflows although sx - 2c would not: only an unfused
        // multiply-subtract gives -inf here.
        {"2c overflows", 1e308, 1e308, 0.79e308, 1e308, 0.79e308, -inf},
        {"infinite neighbour", 0.0, inf, 0.0, 0.0, 0.0, inf},
    };
    // Column 2 lies before the first whole vector of a row, column 17 inside
    // one (the rows are 40 wide), so both ways of computing a cell are seen.
    for (const stencil_case& c : cases) {
        for (int j : {2, 17}) {
            const heat2d::run_parameters rp = small_parameters(2, 2, 40);
            rank_block b(rp, 0, 2);
            {
                const level_writer w(b);
                fill(w.grids().u, 0.0);
                fill(w.grids().u_new, sentinel);
                // The cell at row 2, column j and its four neighbours.
                w.u(2)[j] = c.centre;
                w.u(1)[j] = c.up;
                w.u(3)[j] = c.down;
                w.u(2)[j - 1] = c.left;
                w.u(2)[j + 1] = c.right;
            }
            heat2d::testing::stencil_update(b);
            EXPECT_EQ(b.u_new(2)[j], c.expected) << c.what << ", column " << j;
        }
    }
}

TEST(StencilUpdate, NaNAndInfinitiesReachTheNeighbours) {
    const heat2d::run_parameters rp = small_parameters(2, 3, 6);
    rank_block b(rp, 0, 2);
    {
        const level_writer w(b);
        fill(w.grids().u, 1.0);
        w.u(2)[2] = std::numeric_limits<double>::quiet_NaN();
        w.u(4)[4] = inf;
    }
    heat2d::testing::stencil_update(b);
    for (auto [i, j] : {std::pair{2, 2}, {1, 2}, {3, 2}, {2, 1}, {2, 3}}) {
        EXPECT_TRUE(std::isnan(b.u_new(i)[j])) << i << "," << j;
    }
    EXPECT_TRUE(std::isnan(b.u_new(4)[4])); // inf - 2 inf
    EXPECT_EQ(b.u_new(3)[4], inf);
    EXPECT_EQ(b.u_new(4)[3], inf);
    EXPECT_EQ(b.u_new(1)[4], 1.0); // out of reach
}

TEST(StencilUpdate, WritesInnerColumnsOfOwnRowsOnly) {
    for (int ny : {6, 40, 43}) {
        const heat2d::run_parameters rp = small_parameters(2, 3, ny);
        rank_block b(rp, 1, 2);
        fill(level_writer(b).grids().u, 2.0);
        fill(level_writer(b).grids().u_new, sentinel);
        heat2d::testing::stencil_update(b);
        for (int i = 0; i <= rp.nx + 2; ++i) {
            for (int j = 0; j < rp.ny; ++j) {
                const bool written = i >= 1 && i <= rp.nx + 1 && j >= 1 && j <= rp.ny - 2;
                EXPECT_EQ(b.u_new(i)[j], written ? 2.0 : sentinel)
                    << "ny " << ny << " at " << i << "," << j;
            }
        }
    }
}

} // namespace
