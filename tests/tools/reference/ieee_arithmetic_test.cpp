// The serial reference keeps subnormals whatever the process's floating-point
// state: with flush-to-zero and denormals-are-zero set, as a program linked
// with -ffast-math starts, a small job whose values pass through subnormals
// gives the bits it gives without them, and the process has its state back
// after each of the reference's calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ieee_arithmetic.hpp"
#include "reference_run.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define HEAT2D_TEST_MXCSR 1
#endif

namespace {

namespace ref = heat2d::reference;

// A job of 2 ranks whose field is at subnormal values (below 2.2e-308). Made
// in the process's own state: under flush-to-zero its products would be zero.
ref::job subnormal_start() {
    ref::job j = ref::make_job(ref::make_parameters(2, 3, 9), 2);
    for (ref::block& b : j.blocks) {
        for (std::size_t i = 0; i < b.u.size(); ++i) {
            for (std::size_t k = 0; k < b.u[i].size(); ++k) {
                b.u[i][k] = static_cast<double>((i * 7 + k * 3) % 5) * 1e-310;
            }
        }
    }
    return j;
}

// 3 passes from j: the first pass's products with dt are subnormal too, and
// the stencil's factor of 100 a pass lifts the field into normal numbers.
ref::job after_passes(ref::job j) {
    for (std::int32_t m = 1; m <= 3; ++m) {
        ref::run_pass(j, m);
    }
    return j;
}

// Whether any value of u is not zero. Flushed, the subnormal start is all
// zeros, and so is every level made from it (the edge values are zero).
bool holds_nonzero(const ref::job& j) {
    for (const ref::block& b : j.blocks) {
        for (const std::vector<double>& row : b.u) {
            for (const double v : row) {
                if (v != 0.0) {
                    return true;
                }
            }
        }
    }
    return false;
}

#ifdef HEAT2D_TEST_MXCSR

constexpr unsigned int flush_bits = 0x8040; // flush-to-zero and denormals-are-zero

TEST(IeeeArithmetic, SubnormalsKeptUnderFlushToZero) {
    ASSERT_TRUE(ref::ieee_arithmetic::sets_state());
    const ref::job start = subnormal_start();
    const ref::job plain = after_passes(start);
    ASSERT_TRUE(holds_nonzero(plain)) << "the subnormals should leave values";
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved | flush_bits);
    // The state bites outside the reference: a subnormal times one is zero.
    volatile double tiny = 1e-310;
    volatile double one = 1.0;
    const double flushed_here = tiny * one;
    const ref::job flushed = after_passes(start);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(flushed_here, 0.0);
    EXPECT_EQ(after & flush_bits, flush_bits) << "the process's state was not given back";
    EXPECT_EQ(ref::digests(flushed), ref::digests(plain));
}

#else

TEST(IeeeArithmetic, SubnormalsKeptUnderFlushToZero) {
    EXPECT_FALSE(ref::ieee_arithmetic::sets_state());
    GTEST_SKIP() << "no x86 MXCSR in this build: the reference computes in the process's state";
}

#endif

} // namespace
