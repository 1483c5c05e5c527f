// The values on the edges of the square that a rank's rows hold, at the time
// of the level being computed.
#pragma once

#include <cstdint>

#include "problem/conditions.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// Time of level m: m * dt with a single rounding, never a running sum.
inline double level_time(std::int32_t m, double dt) noexcept {
    return static_cast<double>(m) * dt;
}

// A whole edge row at x = x_edge: column j takes boundary_condition(t,
// x_edge, y_j), with y_j = j * hy + y0 formed here as the column coordinate.
inline void set_edge_row(double* row, const run_parameters& rp, double t, double x_edge) {
    for (std::int32_t j = 0; j < rp.ny; ++j) {
        row[j] = boundary_condition(t, x_edge, static_cast<double>(j) * rp.hy + rp.y0);
    }
}

// The two edge columns of a row of `width` columns at x: y = 0 first, then
// y = 1. They come after the row's other values, so that the end cells of an
// edge row take the y edges' values.
inline void set_edge_columns(double* row, std::int32_t width, double t, double x) {
    row[0] = boundary_condition(t, x, 0.0);
    row[width - 1] = boundary_condition(t, x, 1.0);
}

} // namespace heat2d
