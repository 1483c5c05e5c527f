// The edge values of the square that a rank's role makes it hold, set in
// u_new at the time of the level being computed.
#pragma once

#include <cstdint>

#include "problem/conditions.hpp"
#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// Time of level m: m * dt with a single rounding, never a running sum.
inline double level_time(std::int32_t m, double dt) noexcept {
    return static_cast<double>(m) * dt;
}

// The edge phase with the boundary function as a parameter, so that tests can
// watch every call; `boundary(t, x, y)` returns the edge value.
template <class Boundary>
void apply_edge_values_using(local_grid& lg, const run_parameters& rp, std::int32_t my_id,
                             std::int32_t p, std::int32_t m, Boundary&& boundary) {
    const std::int32_t nx = rp.nx;
    const std::int32_t ny = rp.ny;
    const double t = level_time(m, rp.dt);

    // The role test order (first before last) matters only for p == 1, where
    // the single rank is the first rank.
    if (my_id == 0) {
        double* row = lg.u_new[1];
        for (std::int32_t j = 0; j < ny; ++j) {
            row[j] = boundary(t, 0.0, static_cast<double>(j) * rp.hy + rp.y0);
        }
    } else if (my_id == p - 1) {
        double* row = lg.u_new[nx + 1];
        for (std::int32_t j = 0; j < ny; ++j) {
            row[j] = boundary(t, 1.0, static_cast<double>(j) * rp.hy + rp.y0);
        }
    }

    // The columns come after the rows, so the end cells of an edge row take
    // the y edges' values.
    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        double* row = lg.u_new[i];
        row[0] = boundary(t, lg.x[i], 0.0);
        row[ny - 1] = boundary(t, lg.x[i], 1.0);
    }
}

void apply_edge_values(local_grid& lg, const run_parameters& rp, std::int32_t my_id,
                       std::int32_t p, std::int32_t m);

} // namespace heat2d
