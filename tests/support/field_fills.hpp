// Fields of every kind of value for the stepping tests: wild values of every
// magnitude and class, fields that mostly stand still, signed zeros.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "problem/local_grid.hpp"
#include "small_grid.hpp"

namespace heat2d::testing {

inline double hardware_nan() {
    volatile double inf = std::numeric_limits<double>::infinity();
    return inf - inf;
}

// Random doubles of every magnitude: subnormals, huge values whose double
// overflows, zeros of both signs, infinities and NaN.
inline void fill_wild(grid& g, std::mt19937_64& random) {
    const double nan = hardware_nan();
    for (int i = 0; i < g.rows; ++i) {
        for (int j = 0; j < g.cols; ++j) {
            const std::uint64_t bits = random();
            switch (bits % 16) {
            case 0:
                g[i][j] = std::numeric_limits<double>::infinity();
                break;
            case 1:
                g[i][j] = nan;
                break;
            case 2:
                g[i][j] = (bits & 32) ? -0.0 : 0.0;
                break;
            default:
                // Any sign, exponent and significand but the Inf/NaN exponent.
                g[i][j] = std::bit_cast<double>(bits % 0x7ff0000000000000 | (bits & (1ULL << 63)));
            }
        }
    }
}

// A field that mostly stands still under a pass, as the field of a run does
// once it has turned to NaN: NaN or one constant value (which the stencil
// gives back exactly), with scattered cells of any value, so that many
// vectors of a row keep some values and change others.
inline void fill_standing(grid& g, std::mt19937_64& random, double background) {
    fill(g, background);
    grid scatter = make_grid(g.rows, g.cols);
    fill_wild(scatter, random);
    for (int i = 0; i < g.rows; ++i) {
        for (int j = 0; j < g.cols; ++j) {
            if (random() % 11 == 0) {
                g[i][j] = scatter[i][j];
            }
        }
    }
}

// Zeros with scattered negative zeros. A pass turns each -0.0 into +0.0
// ((0 + 0) - 2 * -0.0 is +0.0) and leaves every other cell as it is, so a
// vector of a row changes, if at all, only in sign bits: a commit that took
// the two zeros for the same value (an == compare instead of one on the bits)
// would leave -0.0 in u.
inline void fill_signed_zeros(grid& g, std::mt19937_64& random) {
    fill(g, 0.0);
    for (int i = 0; i < g.rows; ++i) {
        for (int j = 0; j < g.cols; ++j) {
            if (random() % 11 == 0) {
                g[i][j] = -0.0;
            }
        }
    }
}

} // namespace heat2d::testing
