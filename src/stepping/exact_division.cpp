// Two successive divisions by a fixed divisor, exactly as IEEE division
// rounds them.
#include "stepping/exact_division.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace heat2d {

exact_divisor make_exact_divisor(double b) noexcept {
    exact_divisor d;
    d.b = b;
    d.y = 1.0 / b;
    if (!(b > 0.0) || !std::isnormal(b) || !std::isnormal(d.y)) {
        return d;
    }
    // 1 - b * y is exact in one fma when y = RN(1/b).
    const double miss = std::fabs(std::fma(-b, d.y, 1.0));
    if (!(miss < std::ldexp(1.0, -54))) {
        return d;
    }
    // The range of one division, then narrowed so that the first quotient
    // stays in it; the factors of 2 cover the rounding of these bounds and of
    // the quotient.
    const double lo = std::ldexp(1.0, std::max(-968, std::ilogb(b) - 1020));
    const double hi = std::ldexp(1.0, 1021 - std::ilogb(d.y));
    const double chain_lo = std::max(lo, 2.0 * b * lo);
    const double chain_hi = std::min(hi, b * hi / 2.0);
    d.lo_bits = std::bit_cast<std::int64_t>(chain_lo);
    d.hi_bits = std::bit_cast<std::int64_t>(chain_hi) - 1; // the bound itself is excluded
    d.by_fma = std::isnormal(chain_lo) && std::isnormal(chain_hi) && d.lo_bits < d.hi_bits;
    return d;
}

void divide_twice_all(const double* a, double* out, std::int64_t n,
                      const exact_divisor& d) noexcept {
    std::int64_t k = 0;
#if HEAT2D_SIMD
    if (d.by_fma) {
        const simd::vec b = simd::broadcast(d.b);
        const simd::vec y = simd::broadcast(d.y);
        const std::int64_t lo_bits = d.lo_bits;
        const std::int64_t hi_bits = d.hi_bits;
        for (; k + simd::width <= n; k += simd::width) {
            simd::store(out + k, divide_twice(simd::load(a + k), b, y, lo_bits, hi_bits));
        }
    }
#endif
    for (; k < n; ++k) {
        out[k] = (a[k] / d.b) / d.b;
    }
}

void divide_twice_pairs(const double* ax, const double* ay, double* qx, double* qy, std::int64_t n,
                        const exact_divisor& dx, const exact_divisor& dy) noexcept {
    std::int64_t k = 0;
#if HEAT2D_SIMD
    if (dx.by_fma && dy.by_fma) {
        const divisor_vectors vx = broadcast_divisor(dx);
        const divisor_vectors vy = broadcast_divisor(dy);
        const pair_range fast = common_range(dx, dy);
        for (; k + simd::width <= n; k += simd::width) {
            simd::vec x;
            simd::vec y;
            divide_twice_both(simd::load(ax + k), simd::load(ay + k), vx, vy, fast, x, y);
            simd::store(qx + k, x);
            simd::store(qy + k, y);
        }
    }
#endif
    for (; k < n; ++k) {
        qx[k] = (ax[k] / dx.b) / dx.b;
        qy[k] = (ay[k] / dy.b) / dy.b;
    }
}

} // namespace heat2d
