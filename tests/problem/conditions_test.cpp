// The initial field and the edge values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "problem/conditions.hpp"

namespace {

using heat2d::boundary_condition;
using heat2d::initial_condition;

TEST(InitialCondition, ValuesAlongTheAxes) {
    EXPECT_EQ(initial_condition(0.0, 0.0), 1.0);
    // sin(4) is about -0.7568025, so the factor in x exceeds 1 here.
    EXPECT_NEAR(initial_condition(1.0, 0.0), 1.7568025, 1e-7);
    EXPECT_NEAR(initial_condition(0.0, 1.0), 0.5403023, 1e-7);
    // Exact equality holds because the other factor is exactly 1 on an axis: cos(0) is 1 and 1 -
    // sin(0) is 1.
    for (double v : {0.0001, 0.25, 0.5, 0.9999, 1.0001, -0.0001}) {
        EXPECT_EQ(initial_condition(0.0, v), std::cos(v)) << v;
        EXPECT_EQ(initial_condition(v, 0.0), 1.0 - std::sin(4.0 * v)) << v;
    }
    // The order of operations, rounded step by step.
    const double x = 0.3, y = 0.7;
    // The difference is rounded before the product; expanding it to cos(y) - sin(4x) * cos(y)
    // could change the last bits.
    const double d = 1.0 - std::sin(4.0 * x);
    EXPECT_EQ(initial_condition(x, y), d * std::cos(y));
}

TEST(InitialCondition, NonFiniteArgumentsGiveNaN) {
    EXPECT_TRUE(std::isnan(initial_condition(std::numeric_limits<double>::infinity(), 0.5)));
    EXPECT_TRUE(std::isnan(initial_condition(0.5, std::numeric_limits<double>::quiet_NaN())));
}

TEST(BoundaryCondition, ZeroOnEveryEdgeAtAnyTime) {
    struct point {
        double x, y;
    };
    // Corners, inner edge points and negative zeros, which must count as lying on the edge too.
    const point points[] = {{0.0, 0.0},  {0.0, 1.0},  {1.0, 0.0},  {1.0, 1.0}, {1.0, 0.37},
                            {0.37, 0.0}, {0.37, 1.0}, {-0.0, 0.5}, {0.5, -0.0}};
    for (double t : {-1.0, 0.0, 6e-06, 0.999999, 2.0}) {
        for (const point& pt : points) {
            const double v = boundary_condition(t, pt.x, pt.y);
            EXPECT_EQ(v, 0.0) << t << " " << pt.x << " " << pt.y;
            // -0.0 compares equal to 0.0, so only the sign bit shows a negative zero.
            EXPECT_FALSE(std::signbit(v));
        }
    }
}

} // namespace
