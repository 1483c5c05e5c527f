// Built-in constants and derived counts for a range of job sizes.
#include <gtest/gtest.h>

#include "problem/run_parameters.hpp"

namespace {

// Builds the parameters for chosen rank counts and checks that nx alone follows p, while column
// and step counts, step sizes and ranges stay fixed. A sweep then holds nx to integer division.
TEST(MakeRunParameters, CountsForJobSizes) {
    struct row {
        int p, nx;
    };
    // A remainder is dropped, so 7 ranks give 1428. Above 10000 ranks nx is 0, which still leaves
    // one own row, since own rows run from 1 to nx + 1.
    const row rows[] = {{1, 10000}, {2, 5000}, {3, 3333},  {4, 2500},  {7, 1428},
                        {8, 1250},  {15, 666}, {10000, 1}, {10001, 0}, {20000, 0}};
    for (const row& r : rows) {
        const heat2d::run_parameters rp = heat2d::make_run_parameters(r.p);
        EXPECT_EQ(rp.nx, r.nx) << "p = " << r.p;
        EXPECT_EQ(rp.nt, 1000000) << "p = " << r.p;
        EXPECT_EQ(rp.ny, 10000) << "p = " << r.p;
        EXPECT_EQ(rp.dt, 1e-6);
        EXPECT_EQ(rp.hx, 1e-4);
        EXPECT_EQ(rp.hy, 1e-4);
        EXPECT_EQ(rp.x0, 0.0);
        EXPECT_EQ(rp.x1, 1.0);
        EXPECT_EQ(rp.y0, 0.0);
        EXPECT_EQ(rp.y1, 1.0);
        EXPECT_EQ(rp.t0, 0.0);
        EXPECT_EQ(rp.t1, 1.0);
    }
}

TEST(MakeRunParameters, RowCountIsFloorOfTenThousandOverPForAllJobSizes) {
    for (int p = 1; p <= 20000; ++p) {
        ASSERT_EQ(heat2d::make_run_parameters(p).nx, 10000 / p) << "p = " << p;
    }
}

} // namespace
