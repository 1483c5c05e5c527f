// The explicit five-point update of a rank's own rows, from `u` into `u_new`.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// New values of columns [j_begin, j_end) of one row, from the row (`centre`)
// and its neighbours in x (`prev`, `next`). Every operation is one IEEE
// double operation in the order written; nothing is fused or reassociated.
void stencil_row(const double* __restrict prev, const double* __restrict centre,
                 const double* __restrict next, double* __restrict out, std::int32_t j_begin,
                 std::int32_t j_end, double dt, double hx, double hy) noexcept;

// Inner columns 1 .. ny - 2 of rows 1 .. nx + 1 of u_new, from u.
void stencil_update(local_grid& lg, const run_parameters& rp) noexcept;

} // namespace heat2d
