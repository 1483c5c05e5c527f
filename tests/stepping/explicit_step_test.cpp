// A whole step: the commit and refresh invariants, the state each role is
// left in, and agreement bit for bit with the plain cell-by-cell reference
// over many passes, through the overflow to infinities and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../support/small_grid.hpp"
#include "reference_run.hpp"
#include "stepping/commit_and_refresh.hpp"
#include "stepping/explicit_step.hpp"

namespace {

using heat2d::testing::fill;
using heat2d::testing::fill_pattern;
using heat2d::testing::small_parameters;

constexpr double sentinel = -12345.0;

bool same_bits(const double* a, const double* b, int n) {
    return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

TEST(CommitAndRefresh, OwnRowsCopiedAndGhostRowsRefreshed) {
    const heat2d::run_parameters rp = small_parameters(2, 3, 5);
    heat2d::local_grid lg = heat2d::make_local_grid(rp, 0);
    fill_pattern(lg.u_new, 1.5);
    lg.u_new[2][2] = std::numeric_limits<double>::quiet_NaN();
    lg.u_new[0][0] = sentinel;
    lg.u_new[rp.nx + 2][0] = sentinel;
    heat2d::commit_and_refresh(lg, rp);
    for (int i = 1; i <= rp.nx + 1; ++i) {
        EXPECT_TRUE(same_bits(lg.u[i], lg.u_new[i], rp.ny)) << i;
        EXPECT_NE(lg.u[i], lg.u_new[i]);
    }
    EXPECT_TRUE(same_bits(lg.u[0], lg.u[1], rp.ny));
    EXPECT_TRUE(same_bits(lg.u[rp.nx + 2], lg.u[rp.nx + 1], rp.ny));
    EXPECT_EQ(lg.u_new[0][0], sentinel);
    EXPECT_EQ(lg.u_new[rp.nx + 2][0], sentinel);
}

TEST(ExplicitStep, StateAfterAPassPerRole) {
    const int p = 3;
    const heat2d::run_parameters rp = small_parameters(p, 3, 6);
    for (int my_id = 0; my_id < p; ++my_id) {
        heat2d::local_grid lg = heat2d::make_local_grid(rp, my_id);
        fill(lg.u_new, sentinel);
        heat2d::explicit_step(lg, rp, my_id, p, 1);
        const int nx = rp.nx;
        // The role's edge row holds edge values only, and its ghost row copies it.
        const auto all_zero = [&](const double* row) {
            for (int j = 0; j < rp.ny; ++j) {
                if (row[j] != 0.0) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_EQ(all_zero(lg.u[1]), my_id == 0) << my_id;
        EXPECT_EQ(all_zero(lg.u[nx + 1]), my_id == p - 1) << my_id;
        for (int i = 1; i <= nx + 1; ++i) {
            EXPECT_EQ(lg.u[i][0], 0.0);
            EXPECT_EQ(lg.u[i][rp.ny - 1], 0.0);
            EXPECT_TRUE(same_bits(lg.u[i], lg.u_new[i], rp.ny));
        }
        EXPECT_TRUE(same_bits(lg.u[0], lg.u[1], rp.ny));
        EXPECT_TRUE(same_bits(lg.u[nx + 2], lg.u[nx + 1], rp.ny));
        EXPECT_EQ(lg.u_new[0][1], sentinel);
        EXPECT_EQ(lg.u_new[nx + 2][1], sentinel);
    }
}

TEST(ExplicitStep, MatchesThePlainReferenceThroughOverflow) {
    struct shape {
        int p, my_id, nx, ny;
    };
    const shape shapes[] = {{2, 0, 4, 9}, {2, 1, 4, 9},  {3, 1, 5, 17}, {4, 3, 2, 33},
                            {5, 2, 0, 8}, {2, 0, 1, 2}, {3, 2, 6, 64}};
    for (const shape& s : shapes) {
        const heat2d::run_parameters rp = small_parameters(s.p, s.nx, s.ny);
        heat2d::local_grid lib = heat2d::make_local_grid(rp, s.my_id);
        heat2d::local_grid ref = heat2d::make_local_grid(rp, s.my_id);
        bool saw_nan = false;
        for (int m = 1; m <= 150; ++m) {
            // Stand-in for the exchange: the ghost rows take new, identical
            // values in both blocks.
            for (int j = 0; j < rp.ny; ++j) {
                const double ghost = std::sin(m * 0.37 + j) * std::pow(1.7, m);
                lib.u[0][j] = ref.u[0][j] = ghost;
                lib.u[s.nx + 2][j] = ref.u[s.nx + 2][j] = -ghost;
            }
            heat2d::explicit_step(lib, rp, s.my_id, s.p, m);
            heat2d::reference::plain_step(ref, rp, s.my_id, s.p, m);
            for (int i = 0; i <= s.nx + 2; ++i) {
                ASSERT_TRUE(same_bits(lib.u[i], ref.u[i], rp.ny))
                    << "p=" << s.p << " rank " << s.my_id << " pass " << m << " row " << i;
                saw_nan = saw_nan || std::isnan(lib.u[i][rp.ny / 2]);
            }
        }
        EXPECT_TRUE(saw_nan || rp.ny <= 2) << "the field should have overflowed to NaN";
    }
}

} // namespace
