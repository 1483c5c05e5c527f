// The problem as the serial reference sets it up, cell by cell.
#include "reference_setup.hpp"

#include <cmath>

#include "ieee_arithmetic.hpp"

namespace heat2d::reference {

namespace {

// u0(x, y) = (1 - sin 4x) * cos y, the sine taken before the cosine.
double initial_value(double x, double y) {
    const double a = 4.0 * x;
    const double s = std::sin(a);
    const double d = 1.0 - s;
    const double c = std::cos(y);
    return d * c;
}

// trunc(v): toward zero, into a 32-bit count.
std::int32_t count_of(double v) {
    return static_cast<std::int32_t>(v);
}

} // namespace

parameters make_parameters(std::int32_t p) {
    const ieee_arithmetic ieee;
    parameters rp{};
    rp.x0 = 0.0;
    rp.x1 = 1.0;
    rp.y0 = 0.0;
    rp.y1 = 1.0;
    rp.t0 = 0.0;
    rp.t1 = 1.0;
    rp.dt = 1e-6;
    rp.nt = count_of((rp.t1 - rp.t0) / rp.dt);
    rp.hx = 1e-4;
    // The quotient by p first, then by the step.
    rp.nx = count_of(((rp.x1 - rp.x0) / static_cast<double>(p)) / rp.hx);
    rp.hy = 1e-4;
    rp.ny = count_of((rp.y1 - rp.y0) / rp.hy);
    return rp;
}

parameters make_parameters(std::int32_t p, std::int32_t nx, std::int32_t ny) {
    parameters rp = make_parameters(p);
    rp.nx = nx;
    rp.ny = ny;
    return rp;
}

block make_block(const parameters& rp, std::int32_t my_id) {
    const ieee_arithmetic ieee;
    const std::int32_t nx = rp.nx;
    const std::int32_t ny = rp.ny;
    const auto rows_of_block = static_cast<std::size_t>(nx + 3);
    const auto columns = static_cast<std::size_t>(ny);
    block b;
    // Row i's coordinate from its place in the rank's block: each product
    // rounded before the sum that takes it, the sums left to right.
    b.x.resize(rows_of_block);
    for (std::int32_t i = 0; i <= nx + 2; ++i) {
        const double within = static_cast<double>(i - 1) * rp.hx;
        const double before_blocks = static_cast<double>(my_id * nx) * rp.hx;
        const double before_ranks = static_cast<double>(my_id) * rp.hx;
        b.x[static_cast<std::size_t>(i)] = ((within + rp.x0) + before_blocks) + before_ranks;
    }
    b.y.resize(columns);
    for (std::int32_t j = 0; j < ny; ++j) {
        b.y[static_cast<std::size_t>(j)] = static_cast<double>(j) * rp.hy + rp.y0;
    }
    // Every value of u from its own coordinates, ghost rows and edges too:
    // the edge values come with the first pass.
    b.u.assign(rows_of_block, std::vector<double>(columns));
    b.u_new.assign(rows_of_block, std::vector<double>(columns, 0.0));
    for (std::size_t i = 0; i < rows_of_block; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            b.u[i][j] = initial_value(b.x[i], b.y[j]);
        }
    }
    return b;
}

double edge_value(double /*t*/, double /*x*/, double /*y*/) {
    return 0.0;
}

} // namespace heat2d::reference
