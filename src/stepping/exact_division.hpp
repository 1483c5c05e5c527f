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

#include <algorithm>
#include <bit>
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

// The four divisions of a cell, (ax / bx) / bx and (ay / by) / by, in every
// lane, bit for bit, the way the stencil makes them; one path is chosen for
// all the lanes of both pairs. ax and ay must not be signalling NaNs; the
// stencil's are products, and no arithmetic operation returns one.
// (5) If every lane of both holds +-inf or a NaN, the quotient is a itself by
//     (4), a NaN being quiet already: no operation at all. The field that
//     has overflowed to NaN takes this path; it is tested first, for it
//     costs one classification of the AND of both bit patterns, and the
//     standing field fills almost all passes of a run. (Zeros are their
//     own quotients too, but taking them in would cost another
//     classification.)
// (6) Else, if every lane of both lies in the fast range of both divisors
//     (the larger lo, the smaller hi: within both ranges), the fma sequence.
//     The finite field takes this path. Magnitudes compare as doubles as
//     their bit patterns do as integers, a NaN in no range; the bounds are
//     the doubles of lo_bits and hi_bits.
// (7) Else each pair sorts its lanes by divide_twice.
struct divisor_vectors {
    simd::vec b;
    simd::vec y;
    std::int64_t lo_bits;
    std::int64_t hi_bits;
};

inline divisor_vectors broadcast_divisor(const exact_divisor& d) noexcept {
    return {simd::broadcast(d.b), simd::broadcast(d.y), d.lo_bits, d.hi_bits};
}

// The fast range of a pair of divisors: where both fast ranges hold.
struct pair_range {
    simd::vec lo;
    simd::vec hi;
};

inline pair_range common_range(const exact_divisor& dx, const exact_divisor& dy) noexcept {
    return {simd::broadcast(std::bit_cast<double>(std::max(dx.lo_bits, dy.lo_bits))),
            simd::broadcast(std::bit_cast<double>(std::min(dx.hi_bits, dy.hi_bits)))};
}

[[gnu::always_inline]] inline void
divide_twice_both(simd::vec ax, simd::vec ay, const divisor_vectors& dx, const divisor_vectors& dy,
                  const pair_range& fast, simd::vec& qx, simd::vec& qy) noexcept {
    using namespace simd;
    if (all_inf_or_nan(ax, ay)) {
        qx = ax;
        qy = ay;
    } else if (all_magnitudes_in(ax, ay, fast.lo, fast.hi)) [[likely]] {
        qx = divide_twice_in_range(ax, dx.b, dx.y);
        qy = divide_twice_in_range(ay, dy.b, dy.y);
    } else {
        qx = divide_twice(ax, dx.b, dx.y, dx.lo_bits, dx.hi_bits);
        qy = divide_twice(ay, dy.b, dy.y, dy.lo_bits, dy.hi_bits);
    }
}

#endif

} // namespace heat2d
