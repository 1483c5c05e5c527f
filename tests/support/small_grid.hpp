// Small hand-filled blocks for the stepping tests.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d::testing {

// The built-in steps on a block of nx + 3 rows and ny columns.
inline run_parameters small_parameters(std::int32_t p, std::int32_t nx, std::int32_t ny) {
    run_parameters rp = make_run_parameters(p);
    rp.nx = nx;
    rp.ny = ny;
    return rp;
}

inline void fill(grid& g, double value) {
    for (std::int32_t i = 0; i < g.rows; ++i) {
        for (std::int32_t j = 0; j < g.cols; ++j) {
            g[i][j] = value;
        }
    }
}

// Distinct, sign-varying finite values, so that any misplaced read shows.
inline void fill_pattern(grid& g, double scale) {
    for (std::int32_t i = 0; i < g.rows; ++i) {
        for (std::int32_t j = 0; j < g.cols; ++j) {
            g[i][j] = scale * (((i * 31 + j * 17) % 23) - 11.25);
        }
    }
}

} // namespace heat2d::testing
