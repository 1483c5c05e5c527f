// Fields of every kind of value for the stepping tests: the initial field,
// wild values of every magnitude and class, fields that mostly stand still,
// signed zeros; and copies of grids between the blocks a test compares.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "problem/level_writer.hpp"
#include "problem/local_grid.hpp"
#include "problem/rank_block.hpp"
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

// The fields every stepping case runs on.
enum class field_kind { initial, wild, standing_nan, standing_value, signed_zeros };

inline constexpr field_kind field_kinds[] = {field_kind::initial, field_kind::wild,
                                             field_kind::standing_nan, field_kind::standing_value,
                                             field_kind::signed_zeros};

inline const char* field_name(field_kind kind) {
    switch (kind) {
    case field_kind::initial:
        return "initial field";
    case field_kind::wild:
        return "any values";
    case field_kind::standing_nan:
        return "standing NaN";
    case field_kind::standing_value:
        return "standing 1.5";
    case field_kind::signed_zeros:
        return "signed zeros";
    }
    return "?";
}

// Whether a field of this kind mostly stands still under a pass, as the
// field of a run does once it has turned to NaN.
inline bool stands_still(field_kind kind) {
    return kind == field_kind::standing_nan || kind == field_kind::standing_value;
}

// Puts a field of `kind` into every row of g; the initial field is the one
// setup put there, left as it is.
inline void fill_field(grid& g, field_kind kind, std::mt19937_64& random) {
    switch (kind) {
    case field_kind::initial:
        return;
    case field_kind::wild:
        fill_wild(g, random);
        return;
    case field_kind::standing_nan:
        fill_standing(g, random, hardware_nan());
        return;
    case field_kind::standing_value:
        fill_standing(g, random, 1.5);
        return;
    case field_kind::signed_zeros:
        fill_signed_zeros(g, random);
        return;
    }
}

// The same for u of a block (whose mirror is then withdrawn).
inline void fill_field(rank_block& b, field_kind kind, std::mt19937_64& random) {
    fill_field(level_writer(b).grids().u, kind, random);
}

// Every row of `from` into the row of the same index of `to`, of the same
// shape.
inline void copy_grid(const grid& from, grid& to) {
    for (std::int32_t i = 0; i < from.rows; ++i) {
        std::memcpy(to[i], from[i], static_cast<std::size_t>(from.cols) * sizeof(double));
    }
}

// Both grids of a block into another block of the same shape.
inline void copy_grids(const rank_block& from, rank_block& to) {
    const level_writer w(to);
    copy_grid(from.grids().u, w.grids().u);
    copy_grid(from.grids().u_new, w.grids().u_new);
}

} // namespace heat2d::testing
