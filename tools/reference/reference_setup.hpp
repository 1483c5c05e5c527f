// The problem as the serial reference sets it up, written out on its own:
// the twelve run parameters, a rank's coordinates, its initial field
// (1 - sin 4x) cos y and the zero edge values. It shares no code with the
// program's setup, so that what a build does to the program's setup (its
// flags, its object files) cannot reach the reference's; the tests hold the
// two to the same bits.
#pragma once

#include <cstdint>
#include <vector>

namespace heat2d::reference {

// The run's twelve built-in values, in the program's order.
struct parameters {
    double x0;
    double x1;
    double y0;
    double y1;
    double t0;
    double t1;
    double dt;
    std::int32_t nt; // time levels, the initial one included
    double hx;
    std::int32_t nx; // every rank owns nx + 1 rows
    double hy;
    std::int32_t ny; // columns, the values of one row
};

// The built-in problem on p ranks (p >= 1).
parameters make_parameters(std::int32_t p);

// The same steps on blocks of nx + 1 own rows of ny columns.
parameters make_parameters(std::int32_t p, std::int32_t nx, std::int32_t ny);

// A grid: rows 0 .. nx + 2, each its own array of ny values.
using rows = std::vector<std::vector<double>>;

// One rank's block: rows 0 and nx + 2 of u are ghost rows, 1 .. nx + 1 its
// own; u_new is written only in the own rows.
struct block {
    std::vector<double> x; // x[i], the coordinate of local row i
    std::vector<double> y; // y[j], the coordinate of column j
    rows u;
    rows u_new;
};

// Rank my_id's block, every row of u (ghost rows included) at the initial
// field of its own coordinates; u_new all zero.
block make_block(const parameters& rp, std::int32_t my_id);

// The edge value at time t of a point on an edge of the unit square: zero on
// every edge at every time.
double edge_value(double t, double x, double y);

} // namespace heat2d::reference
