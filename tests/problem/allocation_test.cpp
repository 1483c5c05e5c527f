// Checked allocation: byte counts that wrap, negative counts and requests no
// allocator can meet all fail as allocation failures; good ones are aligned.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

#include "problem/allocation.hpp"
#include "problem/local_grid.hpp"

namespace {

using heat2d::checked_byte_count;

// Doubles as the largest operand and as the result expected whenever a product wraps.
constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

TEST(CheckedByteCount, ProductOrLargestSizeWhenItWraps) {
    struct row {
        std::size_t count, size, bytes;
    };
    // With a 64-bit size_t, size_max / 8 is 2^61 - 1, whose product with 8 is 2^64 - 8 and still
    // fits; one more element reaches 2^64. The zero size must give 0, so a check that divides by
    // the size has to treat it apart.
    const row rows[] = {
        {0, 8, 0},
        {10000, 8, 80000},
        {size_max / 8, 8, (size_max / 8) * 8},
        {size_max / 8 + 1, 8, size_max},           // first count that wraps
        {std::size_t{1} << 61, 8, size_max},       // wraps to exactly 0 without the check
        {(std::size_t{1} << 61) + 1, 8, size_max}, // wraps to 8
        {size_max, 1, size_max},
        {size_max, 2, size_max},
        {3, 0, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(checked_byte_count(r.count, r.size), r.bytes) << r.count << " x " << r.size;
    }
}

TEST(AllocateDoubles, ImpossibleRequestsThrowBadAlloc) {
    EXPECT_THROW(heat2d::allocate_doubles(-1), std::bad_alloc);
    // 2^61 doubles take 2^64 bytes, which unchecked would wrap to a request for 0 bytes and
    // succeed.
    EXPECT_THROW(heat2d::allocate_doubles(std::int64_t{1} << 61), std::bad_alloc);
    EXPECT_THROW(heat2d::allocate_doubles(std::numeric_limits<std::int64_t>::max()),
                 std::bad_alloc);
    EXPECT_THROW(heat2d::allocate_aligned(size_max), std::bad_alloc);
}

TEST(AllocateDoubles, RowsAreCacheLineAligned) {
    // A count of 0 must still give a non-null, aligned pointer.
    for (std::int64_t count : {0, 1, 7, 10000}) {
        heat2d::double_array a = heat2d::allocate_doubles(count);
        ASSERT_NE(a.get(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % 64, 0u) << count;
    }
    // Three doubles fill only 24 bytes, so rows packed end to end would miss the 64-byte boundary
    // from row 1 on.
    heat2d::grid g = heat2d::make_grid(5, 3);
    for (std::int32_t i = 0; i < g.rows; ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g[i]) % 64, 0u) << i;
    }
}

TEST(MakeGrid, RowsAreSeparateArrays) {
    heat2d::grid g = heat2d::make_grid(4, 3);
    ASSERT_EQ(g.rows, 4);
    ASSERT_EQ(g.cols, 3);
    for (std::int32_t i = 0; i < 4; ++i) {
        for (std::int32_t k = i + 1; k < 4; ++k) {
            EXPECT_NE(g[i], g[k]);
        }
    }
    // Each call has one negative dimension and one good one, so both must be rejected separately.
    EXPECT_THROW(heat2d::make_grid(-1, 3), std::bad_alloc);
    EXPECT_THROW(heat2d::make_grid(2, -3), std::bad_alloc);
}

} // namespace
