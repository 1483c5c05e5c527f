// The edge phase: which cells each role sets, with which arguments, in which
// order, and at which time.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "../support/small_grid.hpp"
#include "stepping/apply_edge_values.hpp"

namespace {

using heat2d::testing::fill;
using heat2d::testing::small_parameters;

constexpr double sentinel = -12345.0;

struct call {
    double t, x, y;
    bool operator==(const call&) const = default;
};

// Records each call and returns a value that tells the calls apart.
struct recorder {
    std::vector<call>* calls;
    double operator()(double t, double x, double y) const {
        calls->push_back({t, x, y});
        return static_cast<double>(calls->size());
    }
};

std::vector<call> expected_calls(const heat2d::local_grid& lg, const heat2d::run_parameters& rp,
                                 int my_id, int p, double t) {
    std::vector<call> calls;
    if (my_id == 0 || my_id == p - 1) {
        const double x_edge = my_id == 0 ? 0.0 : 1.0;
        for (int j = 0; j < rp.ny; ++j) {
            calls.push_back({t, x_edge, lg.y[j]});
        }
    }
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
        heat2d::local_grid lg = heat2d::make_local_grid(rp, my_id);
        std::vector<call> calls;
        heat2d::apply_edge_values_using(lg, rp, my_id, p, 4, recorder{&calls});
        EXPECT_EQ(calls, expected_calls(lg, rp, my_id, p, 4e-06)) << "rank " << my_id;
    }
}

TEST(ApplyEdgeValues, TimeIsPassTimesStepRoundedOnce) {
    const heat2d::run_parameters rp = small_parameters(2, 1, 3);
    heat2d::local_grid lg = heat2d::make_local_grid(rp, 1);
    struct row {
        int m;
        double t;
    };
    for (const row& r : {row{1, 1e-06}, row{6, 6e-06}, row{999999, 0.999999}}) {
        std::vector<call> calls;
        heat2d::apply_edge_values_using(lg, rp, 1, 2, r.m, recorder{&calls});
        ASSERT_FALSE(calls.empty());
        for (const call& c : calls) {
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
        heat2d::local_grid lg = heat2d::make_local_grid(rp, my_id);
        fill(lg.u_new, sentinel);
        heat2d::apply_edge_values(lg, rp, my_id, p, 1);
        for (int i = 0; i <= rp.nx + 2; ++i) {
            const bool own = i >= 1 && i <= rp.nx + 1;
            const bool edge_row = (my_id == 0 && i == 1) || (my_id == p - 1 && i == rp.nx + 1);
            for (int j = 0; j < rp.ny; ++j) {
                const bool edge = own && (edge_row || j == 0 || j == rp.ny - 1);
                EXPECT_EQ(lg.u_new[i][j], edge ? 0.0 : sentinel)
                    << "rank " << my_id << " " << i << "," << j;
            }
        }
    }
}

TEST(ApplyEdgeValues, EndCellsOfAnEdgeRowTakeTheColumnValue) {
    const heat2d::run_parameters rp = small_parameters(2, 2, 4);
    heat2d::local_grid lg = heat2d::make_local_grid(rp, 0);
    std::vector<call> calls;
    heat2d::apply_edge_values_using(lg, rp, 0, 2, 1, recorder{&calls});
    // Calls 1..4 set row 1; then row 1's column calls are 5 and 6.
    EXPECT_EQ(lg.u_new[1][0], 5.0);
    EXPECT_EQ(lg.u_new[1][1], 2.0);
    EXPECT_EQ(lg.u_new[1][3], 6.0);
}

} // namespace
