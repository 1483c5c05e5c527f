// The fast division applied along arrays the way the stencil applies it.
#include "division_loops.hpp"

namespace heat2d::testing {

void divide_twice_all(const double* a, double* out, std::int64_t n,
                      const exact_divisor& d) noexcept {
    std::int64_t k = 0;
#if HEAT2D_SIMD
    // Where by_fma is false, k stays 0 and the plain loop below does the whole array.
    if (d.by_fma) {
        const simd::vec b = simd::broadcast(d.b);
        const simd::vec y = simd::broadcast(d.y);
        const std::int64_t lo_bits = d.lo_bits;
        const std::int64_t hi_bits = d.hi_bits;
        // Whole vectors only, so no load or store passes n: with a width of 4 and n = 10, k stops
        // at 8 and two values are left.
        for (; k + simd::width <= n; k += simd::width) {
            simd::store(out + k, divide_twice(simd::load(a + k), b, y, lo_bits, hi_bits));
        }
    }
#endif
    for (; k < n; ++k) {
        // Two divisions, each rounded, since one by d.b * d.b could give other bits.
        out[k] = (a[k] / d.b) / d.b;
    }
}

void divide_twice_pairs(const double* ax, const double* ay, double* qx, double* qy, std::int64_t n,
                        const exact_divisor& dx, const exact_divisor& dy) noexcept {
    std::int64_t k = 0;
#if HEAT2D_SIMD
    // Each step divides a vector of x and one of y together, so one divisor without by_fma sends
    // both arrays to the plain loop.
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

} // namespace heat2d::testing
