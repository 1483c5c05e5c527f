// The fast division applied along arrays the way the stencil applies it, so
// that the tests can set it against plain division value by value.
#pragma once

#include <cstdint>

#include "stepping/exact_division.hpp"

namespace heat2d::testing {

// out[k] = (a[k] / d.b) / d.b, computed the way the stencil computes it; used
// to prove the fast path against plain division.
void divide_twice_all(const double* a, double* out, std::int64_t n,
                      const exact_divisor& d) noexcept;

// qx[k] = (ax[k] / dx.b) / dx.b and qy[k] = (ay[k] / dy.b) / dy.b, by
// divide_twice_both, which takes its path from both values of each lane (no
// value may be a signalling NaN).
void divide_twice_pairs(const double* ax, const double* ay, double* qx, double* qy, std::int64_t n,
                        const exact_divisor& dx, const exact_divisor& dy) noexcept;

} // namespace heat2d::testing
