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

} // namespace heat2d
