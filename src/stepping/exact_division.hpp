// Two successive divisions by a fixed divisor b, (a / b) / b, exactly as IEEE
// division rounds each of them, at a fraction of the divider's cost. Each
// division is q0 = a * y with y = RN(1/b), the residual r = a - b * q0 (exact
// in one fma), then q = RN(q0 + r * y) (one fma).
//
// Why one such division gives the IEEE quotient. Let Q = a / b exactly and
// d = |1 - b * y|.
// (1) Faithful first guess: |a * y - Q| = |Q| * d. When d < 2^-54 this is
//     below half an ulp of Q, and rounding a * y adds at most half an ulp of
//     a * y; the three cases (a * y in Q's binade, the one above, the one
//     below) all give |q0 - Q| < ulp(Q).
// (2) Markstein's theorem: if y is within half an ulp of 1 / b (it is RN(1/b))
//     and q0 is within one ulp of a / b, then r = a - b * q0 is representable
//     exactly and RN(q0 + r * y) = RN(a / b), provided nothing overflows and
//     r does not underflow.
// (3) Range: r is a multiple of 2^(eb + eq - 104) (eb, eq the exponents of b
//     and q0), so it is exact when eb + eq >= -970; q0 must be normal and
//     |a * y| must stay below 2^1023. Both hold for lo <= |a| < hi with
//     lo = 2^max(-968, eb - 1020) and hi = 2^(1021 - ey). For two divisions
//     in a row the first quotient must lie in that range too, which holds
//     when |a| also lies within [2 b lo, b hi / 2].
// (4) Outside that range: for a = +-0, +-inf or NaN (b > 0) the quotient is a
//     itself, a NaN quieted, which is exactly what a * y gives, so two
//     divisions give a * y * y; every other value (subnormal, tiny or huge)
//     goes to the divider.
// make_exact_divisor checks d < 2^-54 and b, y normal; otherwise every
// quotient comes from the divider. b = 1e-4 gives y = 10000 and
// d = 0.863 * 2^-54.
#pragma once

#include <cstdint>

#include "stepping/simd.hpp"

namespace heat2d {

struct exact_divisor {
    double b = 1.0;
    double y = 1.0;           // RN(1 / b)
    std::int64_t lo_bits = 0; // bit pattern of the smallest |a| on the fast path
    std::int64_t hi_bits = 0; // ... and of the largest
    bool by_fma = false;      // false: always use the divider
};

exact_divisor make_exact_divisor(double b) noexcept;

#if HEAT2D_SIMD

// One division, valid on the lanes whose |a| lies in the fast range.
inline simd::vec divide_once_by_fma(simd::vec a, simd::vec b, simd::vec y) noexcept {
    const simd::vec q0 = simd::mul(a, y);
    const simd::vec r = simd::fnma(q0, b, a);
    return simd::fma(r, y, q0);
}

// (a / b) / b on the lanes whose |a| lies in the fast range.
inline simd::vec divide_twice_in_range(simd::vec a, simd::vec b, simd::vec y) noexcept {
    return divide_once_by_fma(divide_once_by_fma(a, b, y), b, y);
}

// (a / b) / b in every lane, bit for bit: zeros, infinities and NaN by two
// multiplications, the fast range by the fma sequence, the rest by the divider.
inline simd::vec divide_twice(simd::vec a, simd::vec b, simd::vec y, std::int64_t lo_bits,
                              std::int64_t hi_bits) noexcept {
    const simd::mask trivial = simd::zero_inf_or_nan(a);
    const simd::vec q_trivial = simd::mul(simd::mul(a, y), y);
    if (simd::all(trivial)) {
        return q_trivial; // the common case once the field has overflowed
    }
    const simd::mask fast = simd::magnitude_in(a, lo_bits, hi_bits);
    simd::vec q = simd::select(fast, divide_twice_in_range(a, b, y), q_trivial);
    const simd::mask rest = simd::neither(fast, trivial);
    if (simd::any(rest)) {
        q = simd::select(rest, simd::div(simd::div(a, b), b), q);
    }
    return q;
}

#endif

// out[k] = (a[k] / d.b) / d.b, computed the way the stencil computes it; used
// to prove the fast path against plain division.
void divide_twice_all(const double* a, double* out, std::int64_t n,
                      const exact_divisor& d) noexcept;

} // namespace heat2d
