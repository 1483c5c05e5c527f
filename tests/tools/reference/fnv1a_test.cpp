// The FNV-1a hash behind every digest of a field.
#include <gtest/gtest.h>

#include "fnv1a.hpp"

namespace {

TEST(Fnv1a, KnownValues) {
    // Published FNV-1a 64-bit test vectors.
    EXPECT_EQ(heat2d::fnv1a(heat2d::fnv_offset_basis, "", 0), 0xcbf29ce484222325ULL);
    EXPECT_EQ(heat2d::fnv1a(heat2d::fnv_offset_basis, "a", 1), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(heat2d::fnv1a(heat2d::fnv_offset_basis, "foobar", 6), 0x85944171f73967e8ULL);
}

} // namespace
