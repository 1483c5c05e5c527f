// The fast division by the grid step against IEEE division, over every
// binary exponent, both signs, random and near-halfway significands, the
// fast range's bounds and every special class.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "../support/division_loops.hpp"
#include "stepping/exact_division.hpp"

namespace {

using heat2d::exact_divisor;

double from_bits(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}

// Values a whose quotient a / b lies as close as doubles allow to the point
// halfway between q and the next double up, where rounding is hardest.
void add_near_halfway(std::vector<double>& values, double q, double b) {
    if (!std::isfinite(q) || q == 0.0) {
        return;
    }
    const double up = std::nextafter(q, std::numeric_limits<double>::infinity());
    const double half_ulp = (up - q) / 2.0;
    // (q + half_ulp) * b to about twice double precision.
    const double hi = q * b;
    const double lo = std::fma(q, b, -hi) + half_ulp * b;
    const double a = hi + lo;
    values.push_back(a);
    values.push_back(std::nextafter(a, 0.0));
    values.push_back(std::nextafter(a, std::numeric_limits<double>::infinity()));
}

std::vector<double> test_values(double b, const exact_divisor& d) {
    std::vector<double> values;
    std::mt19937_64 random(20261218);
    for (std::uint64_t sign = 0; sign <= 1; ++sign) {
        for (std::uint64_t exponent = 0; exponent <= 2046; ++exponent) {
            const std::uint64_t high = (sign << 63) | (exponent << 52);
            values.push_back(from_bits(high));                      // power of two / zero
            values.push_back(from_bits(high | 0x000fffffffffffff)); // all ones
            for (int k = 0; k < 160; ++k) {
                values.push_back(from_bits(high | (random() & 0x000fffffffffffff)));
            }
            for (int k = 0; k < 16; ++k) {
                // Halfway cases for the first and for the second division.
                const double q = from_bits(high | (random() & 0x000fffffffffffff));
                add_near_halfway(values, q, b);
                add_near_halfway(values, q * b, b);
            }
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::quiet_NaN(), from_bits(0x7ff8000000000123),
                     from_bits(0xfff0000000000001), std::numeric_limits<double>::signaling_NaN(),
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::denorm_min()}) {
        values.push_back(v);
    }
    // Both ends of the fast range and their neighbours.
    for (std::int64_t end : {d.lo_bits, d.hi_bits}) {
        for (std::int64_t step = -2; step <= 2; ++step) {
            values.push_back(from_bits(static_cast<std::uint64_t>(end + step)));
            values.push_back(-from_bits(static_cast<std::uint64_t>(end + step)));
        }
    }
    return values;
}

TEST(ExactDivision, GridStepTakesTheFastPath) {
    const exact_divisor d = heat2d::make_exact_divisor(1e-4);
    EXPECT_TRUE(d.by_fma);
    EXPECT_EQ(d.y, 10000.0);
    EXPECT_LT(d.lo_bits, d.hi_bits);
}

TEST(ExactDivision, DivisorsWithoutTheProofUseTheDivider) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double b : {0.0, -1e-4, inf, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::denorm_min(), 1e-310}) {
        EXPECT_FALSE(heat2d::make_exact_divisor(b).by_fma) << b;
    }
}

TEST(ExactDivision, TwoDivisionsMatchIeeeDivisionBitForBit) {
    for (double b : {1e-4, 1e-2, 0.1, 3.0, 7.0e-3, 1.5e-300, 1e300}) {
        const exact_divisor d = heat2d::make_exact_divisor(b);
        const std::vector<double> a = test_values(b, d);
        std::vector<double> got(a.size());
        heat2d::testing::divide_twice_all(a.data(), got.data(), static_cast<std::int64_t>(a.size()),
                                          d);
        std::size_t mismatches = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            const double want = (a[k] / b) / b;
            if (std::memcmp(&want, &got[k], sizeof want) != 0 && ++mismatches <= 5) {
                ADD_FAILURE() << std::hexfloat << "b=" << b << " a=" << a[k] << " got " << got[k]
                              << " want " << want;
            }
        }
        EXPECT_EQ(mismatches, 0u) << "b=" << b << " of " << a.size() << " values";
    }
}

// The stencil's four divisions of a cell take one path for all lanes of both
// pairs; each path must give `/`'s bits whatever the values in the other
// pair and in the other lanes. Pairs of the same classes, so that whole
// vectors take the fast path and the infinite-or-NaN path, next to pairs
// from anywhere in the table, which mix every class. Signalling NaNs are
// left out: the stencil divides products, and no operation returns one.
TEST(ExactDivision, PairsOfDivisionsMatchIeeeDivisionBitForBit) {
    const double inf = std::numeric_limits<double>::infinity();
    // Infinities and quiet NaNs of both signs and other payloads.
    const std::vector<double> special = {
        inf,
        -inf,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        from_bits(0x7ff8000000000123),
        from_bits(0xfffc000000000001),
        from_bits(0xfff8000000000000),
    };
    const auto quiet = [](std::vector<double>& values) {
        std::erase_if(values, [](double v) {
            return std::isnan(v) && (std::bit_cast<std::uint64_t>(v) & (1ULL << 51)) == 0;
        });
    };
    std::mt19937_64 random(5);
    // Divisors with fast ranges far apart (1e-200's ends below 1e-93,
    // 2e-290's below 1e-272), and one without a fast range.
    for (auto [bx, by] :
         {std::pair{1e-4, 1e-4}, {1e-4, 1e-200}, {7.0e-3, 2e-290}, {5e-251, 1e-2}, {1e-4, 0.1}}) {
        const exact_divisor dx = heat2d::make_exact_divisor(bx);
        const exact_divisor dy = heat2d::make_exact_divisor(by);
        std::vector<double> ax = test_values(bx, dx);
        std::vector<double> ay = test_values(by, dy);
        quiet(ax);
        quiet(ay);
        const std::size_t n = std::min(ax.size(), ay.size());
        ax.resize(n);
        ay.resize(n);
        // Same order: neighbouring lanes share their exponent, so most
        // vectors are of one class. Then the second pair shuffled.
        std::vector<double> shuffled = ay;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        ay.insert(ay.end(), shuffled.begin(), shuffled.end());
        ax.insert(ax.end(), ax.begin(), ax.end());
        for (int k = 0; k < 64; ++k) {
            ax.push_back(special[random() % special.size()]);
            ay.push_back(special[random() % special.size()]);
        }
        std::vector<double> qx(ax.size());
        std::vector<double> qy(ax.size());
        heat2d::testing::divide_twice_pairs(ax.data(), ay.data(), qx.data(), qy.data(),
                                            static_cast<std::int64_t>(ax.size()), dx, dy);
        std::size_t mismatches = 0;
        for (std::size_t k = 0; k < ax.size(); ++k) {
            const double want_x = (ax[k] / bx) / bx;
            const double want_y = (ay[k] / by) / by;
            if ((std::memcmp(&want_x, &qx[k], sizeof want_x) != 0 ||
                 std::memcmp(&want_y, &qy[k], sizeof want_y) != 0) &&
                ++mismatches <= 5) {
                ADD_FAILURE() << std::hexfloat << "bx=" << bx << " by=" << by << " ax=" << ax[k]
                              << " ay=" << ay[k] << " got " << qx[k] << ", " << qy[k] << " want "
                              << want_x << ", " << want_y;
            }
        }
        EXPECT_EQ(mismatches, 0u) << "bx=" << bx << " by=" << by << " of " << ax.size();
    }
}

} // namespace
