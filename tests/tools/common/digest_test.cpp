// The digest of a field behind the probe's output: every row, every bit, and
// its hex digits (the hash itself: reference/fnv1a_test.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "common/digest.hpp"

namespace {

TEST(Digest, HexDigits) {
    EXPECT_EQ(heat2d::hex_digest(0x00ab0000000000cdULL), "00ab0000000000cd");
}

TEST(Digest, CoversEveryRowInOrderAndEveryBit) {
    heat2d::grid g = heat2d::make_grid(3, 2);
    const double values[3][2] = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(g[i], values[i], sizeof values[i]);
    }
    const std::uint64_t expected = heat2d::fnv1a(heat2d::fnv_offset_basis, values, sizeof values);
    EXPECT_EQ(heat2d::grid_digest(g), expected);
    g[2][1] = 6.000000000000001; // the last bit of the last value
    EXPECT_NE(heat2d::grid_digest(g), expected);
    g[2][1] = 6.0;
    EXPECT_EQ(heat2d::grid_digest(g), expected);
    // Bits, not values: -0.0 and 0.0 differ.
    g[0][0] = 0.0;
    const std::uint64_t plus_zero = heat2d::grid_digest(g);
    g[0][0] = -0.0;
    EXPECT_NE(heat2d::grid_digest(g), plus_zero);
}

} // namespace
