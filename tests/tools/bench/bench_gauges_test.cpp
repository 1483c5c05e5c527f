// heat2d-bench's gauges where they decide what is measured: the
// streaming read must load every value of both grids, the in-cache blocks
// must hold the field they are named after, and the group path's block must
// take the group path and stay in the cache.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bench/bench_gauges.hpp"
#include "common/digest.hpp"
#include "groups/group_rows.hpp"
#include "groups/group_shape.hpp"
#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "plain_steps.hpp"
#include "small_grid.hpp"

namespace {

using heat2d::testing::fill;

// Every cell of either grid, alone nonzero, shows in the result with exactly
// its bits: a skipped vector, tail value, row or grid gives a wrong result.
// The widths cover the unrolled vectors, single vectors and a scalar tail.
TEST(BenchGauges, StreamReadLoadsEveryValueOfBothGrids) {
    struct shape {
        std::int32_t rows, cols;
    };
    for (const shape c : {shape{3, 45}, shape{2, 8}, shape{1, 1}, shape{2, 67}}) {
        heat2d::grid a = heat2d::make_grid(c.rows, c.cols);
        heat2d::grid b = heat2d::make_grid(c.rows + 1, c.cols);
        fill(a, 0.0);
        fill(b, 0.0);
        EXPECT_EQ(heat2d::stream_read(a, b), 0u);
        std::uint64_t k = 0;
        for (heat2d::grid* g : {&a, &b}) {
            for (std::int32_t i = 0; i < g->rows; ++i) {
                for (std::int32_t j = 0; j < g->cols; ++j, ++k) {
                    const std::uint64_t bits = (std::uint64_t{1} << (k % 64)) | 0x8000000000000000;
                    (*g)[i][j] = std::bit_cast<double>(bits);
                    EXPECT_EQ(heat2d::stream_read(a, b), bits)
                        << c.rows << " x " << c.cols << ", grid " << (g == &a ? "a" : "b")
                        << " row " << i << " column " << j;
                    (*g)[i][j] = 0.0;
                }
            }
        }
    }
}

// The finite block holds the initial field in both grids and is restored to it
// after passes; the NaN block is what the step makes of it: NaN in every cell
// that the stencil sets, 0.0 in the edge columns and the role's edge row, and
// a further pass leaves every bit of u as it is.
TEST(BenchGauges, CacheBlocksHoldTheirFields) {
    const std::int32_t p = 3;
    for (std::int32_t my_id = 0; my_id < p; ++my_id) {
        SCOPED_TRACE(my_id);
        heat2d::cache_block finite =
            heat2d::make_cache_block(heat2d::cache_field::finite, heat2d::step_block, my_id, p);
        ASSERT_TRUE(finite.ready);
        const heat2d::run_parameters& rp = finite.block.parameters();
        const heat2d::local_grid initial = heat2d::make_local_grid(rp, my_id);
        const std::int32_t nx = rp.nx;
        const std::int32_t ny = rp.ny;
        ASSERT_EQ(nx, heat2d::step_block.nx);
        ASSERT_EQ(ny, heat2d::step_block.ny);
        const std::uint64_t initial_digest = heat2d::grid_digest(initial.u);
        EXPECT_EQ(heat2d::grid_digest(finite.block.grids().u), initial_digest);
        for (std::int32_t i = 1; i <= nx + 1; ++i) {
            EXPECT_EQ(std::memcmp(finite.block.u_new(i), finite.block.u(i), ny * sizeof(double)),
                      0);
        }
        heat2d::testing::plain_steps finite_steps(finite.block);
        for (std::int32_t m = 1; m <= 3; ++m) {
            finite_steps.pass(m);
        }
        EXPECT_NE(heat2d::grid_digest(finite.block.grids().u), initial_digest);
        heat2d::restart_finite_block(finite);
        EXPECT_EQ(heat2d::grid_digest(finite.block.grids().u), initial_digest);
        EXPECT_EQ(finite.next_pass, 1);

        heat2d::cache_block nan = heat2d::make_cache_block(heat2d::cache_field::standing_nan,
                                                           heat2d::step_block, my_id, p);
        ASSERT_TRUE(nan.ready);
        EXPECT_GT(nan.next_pass, 1);
        const std::int32_t edge_row = my_id == 0 ? 1 : my_id == p - 1 ? nx + 1 : -1;
        std::int64_t wrong = 0;
        for (std::int32_t i = 1; i <= nx + 1; ++i) {
            for (std::int32_t j = 0; j < ny; ++j) {
                const double v = nan.block.u(i)[j];
                const bool edge = i == edge_row || j == 0 || j == ny - 1;
                wrong += edge ? (v != 0.0) : !std::isnan(v);
            }
        }
        EXPECT_EQ(wrong, 0);
        const std::uint64_t standing = heat2d::grid_digest(nan.block.grids().u);
        heat2d::testing::plain_pass(nan.block, nan.next_pass);
        EXPECT_EQ(heat2d::grid_digest(nan.block.grids().u), standing);
    }
}

// What the in-cache group path has in place of neighbours.
struct no_neighbours {
    void exchange(heat2d::rank_block&, std::int32_t) {}
    void reached(heat2d::schedule_point, std::int32_t) {}
};

// The group path's block takes the group path, not plain passes; its grids
// and the group's working rows fit in 512 KB, the smallest L2 of the
// machines measured; and on every role a group of passes leaves its
// standing field as it is.
TEST(BenchGauges, GroupBlockTakesTheGroupPathInCache) {
    const heat2d::cache_shape shape = heat2d::group_block;
    const std::int32_t depth = heat2d::group_block_depth;
    EXPECT_GT(depth, 1);
    EXPECT_TRUE(heat2d::group_fits(shape.nx + 1, depth));
    const heat2d::group_shape plan =
        heat2d::forced_shape(heat2d::testing::small_parameters(3, shape.nx, shape.ny), depth, 0);
    EXPECT_EQ(plan.panel_columns, 0);
    const std::int64_t grid_rows = 2 * (shape.nx + 3);
    const std::int64_t working_rows =
        heat2d::rows_per_level * depth + 2 * heat2d::kept_per_side * (depth - 1);
    const std::int64_t deferred = (shape.nx + 2) * std::int64_t{plan.margin};
    EXPECT_LE(((grid_rows + working_rows) * shape.ny + deferred) * std::int64_t{sizeof(double)},
              512 * 1024);

    const std::int32_t p = 3;
    for (std::int32_t my_id = 0; my_id < p; ++my_id) {
        SCOPED_TRACE(my_id);
        heat2d::cache_block nan =
            heat2d::make_cache_block(heat2d::cache_field::standing_nan, shape, my_id, p);
        ASSERT_TRUE(nan.ready);
        heat2d::rank_block& b = nan.block;
        heat2d::pass_plan plan(b, heat2d::forced_shape(b.parameters(), depth, 0));
        const std::uint64_t standing = heat2d::grid_digest(b.grids().u);
        no_neighbours hooks;
        heat2d::run_passes(b, plan, nan.next_pass, nan.next_pass + 2 * depth - 1, hooks);
        EXPECT_EQ(heat2d::grid_digest(b.grids().u), standing);
    }
}

} // namespace
