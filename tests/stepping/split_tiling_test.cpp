// Groups of passes that split the block (the interior levels ahead in one
// sweep, the edge bands after each exchange) against plain passes: the rows
// every pass sends, and both grids and the mirror mark after every group,
// bit for bit, for every rank role, panel layout and kind of field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "../support/field_fills.hpp"
#include "../support/small_grid.hpp"
#include "pass_group.hpp"
#include "stepping/explicit_step.hpp"
#include "stepping/split_tiling.hpp"

namespace {

using heat2d::local_grid;
using heat2d::run_parameters;
using heat2d::testing::fill;
using heat2d::testing::small_parameters;

constexpr double sentinel = -12345.0;

// The neighbours, played by the test: in pass m each ghost row that faces a
// neighbour takes the rank's own row on that side, with, unless the field
// is to stand still, every seventh value replaced by one drawn for pass m
// and that side. Both runs see the same rows; the rows the rank sends are
// recorded.
struct stand_in_exchange {
    bool perturb = true;
    std::vector<std::vector<std::uint64_t>> sent; // bit patterns: NaN == NaN

    void operator()(local_grid& lg, const run_parameters& rp, int my_id, int p, int m) {
        const int n = rp.nx + 1;
        const auto trade = [&](int own, int ghost, int side) {
            std::vector<std::uint64_t>& bits = sent.emplace_back(rp.ny);
            std::memcpy(bits.data(), lg.u[own], rp.ny * sizeof(double));
            heat2d::grid noise = heat2d::make_grid(1, rp.ny);
            std::mt19937_64 random(static_cast<std::uint64_t>(m) * 2 + side);
            heat2d::testing::fill_wild(noise, random);
            for (int j = 0; j < rp.ny; ++j) {
                lg.u[ghost][j] = perturb && j % 7 == 3 ? noise[0][j] : lg.u[own][j];
            }
        };
        if (my_id > 0) {
            trade(1, 0, 0);
        }
        if (my_id < p - 1) {
            trade(n, n + 1, 1);
        }
    }
};

bool same_rows(const heat2d::grid& a, const heat2d::grid& b, int first, int last, int ny) {
    for (int i = first; i <= last; ++i) {
        if (std::memcmp(a[i], b[i], static_cast<std::size_t>(ny) * sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

struct shape {
    int p, my_id, nx, ny, depth, panel, passes;
};

TEST(SplitTiling, GroupsMatchPlainPasses) {
    // Bands that just fit (nx + 1 = 2 depth + 2), panels of the smallest
    // width and ragged last panels, rows too short for vectors, halos of one
    // and two vectors, a last group shorter than the rest.
    const shape shapes[] = {
        {2, 0, 9, 40, 2, 0, 7},     {2, 1, 9, 40, 4, 0, 9},      {3, 1, 20, 101, 4, 32, 11},
        {5, 4, 30, 203, 8, 40, 21}, {4, 2, 40, 130, 16, 64, 40}, {3, 0, 17, 64, 8, 32, 16},
        {2, 1, 12, 19, 5, 0, 12},   {3, 2, 14, 10, 3, 0, 9},     {3, 1, 9, 9, 4, 32, 8},
        {4, 0, 25, 333, 6, 48, 19},
    };
    for (const shape& s : shapes) {
        const run_parameters rp = small_parameters(s.p, s.nx, s.ny);
        const int n = s.nx + 1;
        ASSERT_TRUE(heat2d::splits(rp, s.depth)) << "nx=" << s.nx << " depth " << s.depth;
        // The initial field, any values, two fields that mostly stand
        // still, and zeros whose signs change.
        for (int field = 0; field < 5; ++field) {
            for (bool step_first : {false, true}) {
                const std::string what =
                    "p=" + std::to_string(s.p) + " rank " + std::to_string(s.my_id) +
                    " nx=" + std::to_string(s.nx) + " ny=" + std::to_string(s.ny) + " depth " +
                    std::to_string(s.depth) + " panel " + std::to_string(s.panel) + " field " +
                    std::to_string(field) + (step_first ? " marked" : "");
                local_grid split = heat2d::make_local_grid(rp, s.my_id);
                local_grid plain = heat2d::make_local_grid(rp, s.my_id);
                std::mt19937_64 random(static_cast<std::uint64_t>(field) * 1000 + s.nx);
                if (field == 1) {
                    heat2d::testing::fill_wild(split.u, random);
                } else if (field == 4) {
                    heat2d::testing::fill_signed_zeros(split.u, random);
                } else if (field > 1) {
                    heat2d::testing::fill_standing(
                        split.u, random, field == 2 ? heat2d::testing::hardware_nan() : 1.5);
                }
                for (int i = 0; i <= n + 1; ++i) {
                    std::memcpy(plain.u[i], split.u[i], rp.ny * sizeof(double));
                }
                fill(split.u_new, sentinel);
                fill(plain.u_new, sentinel);
                heat2d::own_rows_written(split);
                heat2d::own_rows_written(plain);

                stand_in_exchange split_side;
                split_side.perturb = field < 2 || field == 4;
                stand_in_exchange plain_side;
                plain_side.perturb = split_side.perturb;
                int m = 1;
                if (step_first) {
                    // Start the groups on a grid whose u_new mirrors u.
                    split_side(split, rp, s.my_id, s.p, m);
                    heat2d::explicit_step(split, rp, s.my_id, s.p, m);
                    plain_side(plain, rp, s.my_id, s.p, m);
                    heat2d::explicit_step(plain, rp, s.my_id, s.p, m);
                    ++m;
                }
                heat2d::split_rows sr = heat2d::make_split_rows(rp, s.depth, s.panel);
                const int last = s.passes;
                while (m <= last) {
                    const int count = heat2d::group_length(sr, m, last);
                    heat2d::run_pass_group_with(
                        split, rp, sr, s.my_id, s.p, m, count,
                        [&](int pass) { split_side(split, rp, s.my_id, s.p, pass); });
                    for (int k = 0; k < count; ++k) {
                        plain_side(plain, rp, s.my_id, s.p, m + k);
                        heat2d::explicit_step(plain, rp, s.my_id, s.p, m + k);
                    }
                    m += count;
                    ASSERT_TRUE(same_rows(split.u, plain.u, 0, n + 1, rp.ny))
                        << what << ": u after pass " << m - 1;
                    ASSERT_TRUE(same_rows(split.u_new, plain.u_new, 1, n, rp.ny))
                        << what << ": u_new after pass " << m - 1;
                    ASSERT_TRUE(split.u_new_mirrors_u) << what;
                }
                ASSERT_EQ(split_side.sent, plain_side.sent) << what << ": rows sent";
            }
        }
    }
}

// What heat2d itself picks: plain passes for blocks that stay in the cache,
// and for the full-size blocks a depth whose bands fit and panels of whole
// vectors.
TEST(SplitTiling, ChoicesForTheBuiltInGrid) {
    EXPECT_EQ(heat2d::split_depth(small_parameters(3, 20, 101)), 1);
    for (int p : {2, 16, 64}) {
        const run_parameters rp = heat2d::make_run_parameters(p);
        const int depth = heat2d::split_depth(rp);
        EXPECT_GE(depth, 2) << "p=" << p;
        EXPECT_TRUE(heat2d::splits(rp, depth)) << "p=" << p;
        const int panel = heat2d::split_panel_columns(rp, depth);
        EXPECT_EQ(panel % 8, 0) << "p=" << p;
        EXPECT_GE(panel, 0);
        EXPECT_LT(panel, rp.ny);
    }
}

} // namespace
