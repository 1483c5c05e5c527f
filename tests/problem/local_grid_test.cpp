// A rank's block: coordinates to the last bit, layout, and the initial fill.
#include <gtest/gtest.h>

#include <cmath>

#include "problem/conditions.hpp"
#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace {

using heat2d::local_grid;
using heat2d::make_local_grid;
using heat2d::make_run_parameters;

TEST(MakeLocalGrid, RowCoordinatesToTheLastBit) {
    struct row {
        int p, my_id, i;
        double x;
    };
    // Expected values worked out separately in IEEE doubles.
    const row rows[] = {
        {1, 0, 0, -0x1.a36e2eb1c432dp-14}, // -0.0001, ghost row outside the square
        {1, 0, 1, 0.0},
        {1, 0, 10001, 1.0},                  // p = 1 ends exactly on x = 1
        {1, 0, 10002, 0x1.00068db8bac71p+0}, // 1.0001
        {2, 0, 5001, 0.5},
        {2, 0, 5002, 0x1.000d1b71758e2p-1}, // ghost row at 0.5001
        {2, 1, 0, 0.5},                     // rank 1's ghost row
        {2, 1, 1, 0x1.000d1b71758e2p-1},    // 0.5001
        {2, 1, 5001, 0x1.00068db8bac71p+0}, // last own row at 1.0001, past the edge
        {3, 2, 3334, 0x1.00068db8bac72p+0}, // 1.0001000000000002
        // A ghost row and the neighbour's own row for the same global row
        // differ in the last place.
        {8, 0, 1252, 0x1.00346dc5d6389p-3},
        {8, 1, 1, 0x1.00346dc5d6388p-3},
        {7, 2, 1430, 0x1.b6fd21ff2e48ep-2},
        {7, 3, 1, 0x1.b6fd21ff2e48fp-2},
    };
    for (const row& r : rows) {
        heat2d::run_parameters rp = make_run_parameters(r.p);
        rp.ny = 2; // the columns do not matter here
        const local_grid lg = make_local_grid(rp, r.my_id);
        EXPECT_EQ(lg.x[r.i], r.x) << "p=" << r.p << " rank " << r.my_id << " row " << r.i;
        EXPECT_FALSE(r.x == 0.0 && std::signbit(lg.x[r.i]));
    }
}

TEST(MakeLocalGrid, ColumnCoordinates) {
    const local_grid lg = make_local_grid(make_run_parameters(10000), 0);
    EXPECT_EQ(lg.y[0], 0.0);
    EXPECT_EQ(lg.y[1], 1e-4);
    EXPECT_EQ(lg.y[9999], 0.9999);
    for (int j = 0; j < 10000; ++j) {
        ASSERT_EQ(lg.y[j], static_cast<double>(j) * 1e-4) << j;
    }
}

TEST(MakeLocalGrid, EveryRowIncludingGhostsHoldsTheInitialField) {
    heat2d::run_parameters rp = make_run_parameters(3);
    rp.nx = 4;
    rp.ny = 7;
    for (int my_id = 0; my_id < 3; ++my_id) {
        const local_grid lg = make_local_grid(rp, my_id);
        ASSERT_EQ(lg.u.rows, rp.nx + 3);
        ASSERT_EQ(lg.u_new.rows, rp.nx + 3);
        ASSERT_EQ(lg.u.cols, rp.ny);
        ASSERT_EQ(lg.u_new.cols, rp.ny);
        for (int i = 0; i <= rp.nx + 2; ++i) {
            for (int j = 0; j < rp.ny; ++j) {
                ASSERT_EQ(lg.u[i][j], heat2d::initial_condition(lg.x[i], lg.y[j]))
                    << my_id << " " << i << " " << j;
            }
        }
        // Edge values are not applied at setup: the x = 0 edge still holds cos y.
        if (my_id == 0) {
            EXPECT_EQ(lg.u[1][3], std::cos(lg.y[3]));
            EXPECT_EQ(lg.u[0][2], heat2d::initial_condition(-0x1.a36e2eb1c432dp-14, lg.y[2]));
        }
    }
}

TEST(MakeLocalGrid, SingleRowBlocksAboveTenThousandRanks) {
    const heat2d::run_parameters rp = make_run_parameters(10001);
    ASSERT_EQ(rp.nx, 0);
    heat2d::run_parameters small = rp;
    small.ny = 4;
    const local_grid lg = make_local_grid(small, 5);
    EXPECT_EQ(lg.u.rows, 3);
    // Rank 5 owns global row 5 only.
    EXPECT_EQ(lg.x[1], 5.0 * 1e-4);
}

} // namespace
