// The edge phase: which cells each role sets, with which arguments, in which
// order, and at which time. Built into a test executable of its own, whose
// boundary condition records its calls (recording_conditions.hpp).
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "../support/apply_edge_values.hpp"
#include "../support/recording_conditions.hpp"
#include "../support/small_grid.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"
#include "stepping/edge_values.hpp"

namespace {

using heat2d::level_writer;
using heat2d::rank_block;
using heat2d::testing::apply_edge_values;
using heat2d::testing::boundary_recorder;
using heat2d::testing::fill;
using heat2d::testing::small_parameters;
using call = heat2d::testing::boundary_call;

// Finite, so that a cell left alone still compares equal to it (a NaN would not), and different
// from the 0.0 that the cell test expects in every cell the phase sets.
constexpr double sentinel = -12345.0;

// Builds the full call list in order: first the edge row, if the rank has one, then a pair of
// column calls for each own row. With nx = 3 and ny = 5, ranks 0 and p - 1 expect 5 + 2 * 4 = 13
// calls and a middle rank 8.
std::vector<call> expected_calls(const rank_block& b, const heat2d::run_parameters& rp, int my_id,
                                 int p, double t) {
    const heat2d::local_grid& lg = b.grids();
    std::vector<call> calls;
    if (my_id == 0 || my_id == p - 1) {
        // The literal ends of the range, not lg.x of the edge row, so the phase must pass exactly
        // 0.0 or 1.0 here.
        const double x_edge = my_id == 0 ? 0.0 : 1.0;
        for (int j = 0; j < rp.ny; ++j) {
            calls.push_back({t, x_edge, lg.y[j]});
        }
    }
    // Ghost rows 0 and nx + 2 get no call. An edge row is not skipped, so its two end cells are
    // asked for a second time.
    for (int i = 1; i <= rp.nx + 1; ++i) {
        calls.push_back({t, lg.x[i], 0.0});
        calls.push_back({t, lg.x[i], 1.0});
    }
    return calls;
}

TEST(ApplyEdgeValues, CallsPerRoleInOrder) {
    const int p = 3;
    const heat2d::run_parameters rp = small_parameters(p, 3, 5);
    for (int my_id = 0; my_id < p; ++my_id) {
        rank_block b(rp, my_id, p);
        const boundary_recorder recorder;
        apply_edge_values(b, 4);
        EXPECT_EQ(recorder.calls(), expected_calls(b, rp, my_id, p, 4e-06)) << "rank " << my_id;
    }
}

TEST(ApplyEdgeValues, TimeIsPassTimesStepRoundedOnce) {
    const heat2d::run_parameters rp = small_parameters(2, 1, 3);
    rank_block b(rp, 1, 2);
    struct row {
        int m;
        double t;
    };
    for (const row& r : {row{1, 1e-06}, row{6, 6e-06}, row{999999, 0.999999}}) {
        // A new recorder for each row keeps one pass's times apart from the next one's.
        const boundary_recorder recorder;
        apply_edge_values(b, r.m);
        // Without this, a phase that made no calls would pass the loop below unchecked.
        ASSERT_FALSE(recorder.calls().empty());
        for (const call& c : recorder.calls()) {
            ASSERT_EQ(c.t, r.t) << "pass " << r.m;
        }
    }
    // Six steps summed would have given 5.999999999999999e-06.
    EXPECT_NE(heat2d::level_time(6, 1e-6), 5.999999999999999e-06);
}

TEST(ApplyEdgeValues, CellsSetPerRole) {
    const int p = 4;
    const heat2d::run_parameters rp = small_parameters(p, 3, 6);
    for (int my_id = 0; my_id < p; ++my_id) {
        rank_block b(rp, my_id, p);
        fill(level_writer(b).grids().u_new, sentinel);
        apply_edge_values(b, 1);
        // Runs over the ghost rows too, which must keep the sentinel. With nx = 3 and ny = 6, rank
        // 0 sets 6 + 3 * 2 = 12 of its 24 own cells.
        for (int i = 0; i <= rp.nx + 2; ++i) {
            const bool own = i >= 1 && i <= rp.nx + 1;
            const bool edge_row = (my_id == 0 && i == 1) || (my_id == p - 1 && i == rp.nx + 1);
            for (int j = 0; j < rp.ny; ++j) {
                const bool edge = own && (edge_row || j == 0 || j == rp.ny - 1);
                EXPECT_EQ(b.u_new(i)[j], edge ? 0.0 : sentinel)
                    << "rank " << my_id << " " << i << "," << j;
            }
        }
    }
}

// The recorded condition returns a different value on each call, so a cell's final value tells
// which call wrote it last.
TEST(ApplyEdgeValues, EndCellsOfAnEdgeRowTakeTheColumnValue) {
    const heat2d::run_parameters rp = small_parameters(2, 2, 4);
    rank_block b(rp, 0, 2);
    const boundary_recorder recorder;
    apply_edge_values(b, 1);
    // Calls 1..4 set row 1; then row 1's column calls are 5 and 6.
    EXPECT_EQ(b.u_new(1)[0], 5.0);
    EXPECT_EQ(b.u_new(1)[1], 2.0);
    // Call 4 wrote this cell first and call 6 replaced it; were the columns set before the edge
    // row, the row's value would remain.
    EXPECT_EQ(b.u_new(1)[3], 6.0);
}

} // namespace
