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

// A whole edge row at x = x_edge: column j takes boundary(t, x_edge, y_j),
// with y_j = j * hy + y0 formed here as the column coordinate.
template <class Boundary>
void edge_row_using(double* row, const run_parameters& rp, double t, double x_edge,
                    Boundary&& boundary) {
    for (std::int32_t j = 0; j < rp.ny; ++j) {
        row[j] = boundary(t, x_edge, static_cast<double>(j) * rp.hy + rp.y0);
    }
}

// The two edge columns of a row at x: y = 0 first, then y = 1.
template <class Boundary>
void edge_columns_using(double* row, std::int32_t ny, double t, double x, Boundary&& boundary) {
    row[0] = boundary(t, x, 0.0);
    row[ny - 1] = boundary(t, x, 1.0);
}

// The local row that holds an x edge for this rank, or -1: row 1 on the
// first rank (x = 0), row nx + 1 on the last (x = 1). The first-rank test
// comes first, which decides the role of a single rank.
inline std::int32_t edge_row_index(std::int32_t nx, std::int32_t my_id, std::int32_t p) noexcept {
    if (my_id == 0) {
        return 1;
    }
    if (my_id == p - 1) {
        return nx + 1;
    }
    return -1;
}

inline double edge_row_x(std::int32_t my_id) noexcept {
    return my_id == 0 ? 0.0 : 1.0;
}

// The edge phase with the boundary function as a parameter, so that tests can
// watch every call; `boundary(t, x, y)` returns the edge value.
template <class Boundary>
void apply_edge_values_using(local_grid& lg, const run_parameters& rp, std::int32_t my_id,
                             std::int32_t p, std::int32_t m, Boundary&& boundary) {
    own_rows_written(lg);
    const double t = level_time(m, rp.dt);
    const std::int32_t edge_row = edge_row_index(rp.nx, my_id, p);
    if (edge_row >= 0) {
        edge_row_using(lg.u_new[edge_row], rp, t, edge_row_x(my_id), boundary);
    }
    // The columns come after the rows, so the end cells of an edge row take
    // the y edges' values.
    for (std::int32_t i = 1; i <= rp.nx + 1; ++i) {
        edge_columns_using(lg.u_new[i], rp.ny, t, lg.x[i], boundary);
    }
}

void apply_edge_values(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p,
                       std::int32_t m);

} // namespace heat2d
