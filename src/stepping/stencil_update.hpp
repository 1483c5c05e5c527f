// The explicit five-point update of a rank's own rows, from `u` into `u_new`.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/exact_division.hpp"

namespace heat2d {

// New values of columns [j_begin, j_end) of one row, from the row (`centre`)
// and its neighbours in x (`prev`, `next`); reads columns j_begin - 1 to
// j_end. Every value is rounded as the scalar sequence
//   ax = ((((next + prev) - 2c) * dt) / hx) / hx,  v = ax + c,
//   ay = ((((right + left) - 2c) * dt) / hy) / hy, out = v + ay
// rounds it: nothing fused, nothing reassociated. `ahead` is a row to pull
// into the cache meanwhile, the one a later call will read from memory (it
// may be `next` when there is none); in a block far larger than the cache
// this keeps memory busy while the core computes.
void stencil_row(const double* prev, const double* centre, const double* next, double* out,
                 std::int32_t j_begin, std::int32_t j_end, double dt, const exact_divisor& by_hx,
                 const exact_divisor& by_hy, const double* ahead) noexcept;

// The columns that stencil_row_fused handled a vector at a time.
struct column_span {
    std::int32_t begin;
    std::int32_t end;
};

// Where stencil_row_fused also puts things, in the same pass over the row.
struct row_sinks {
    double* copy = nullptr;           // gets the new values (64-byte aligned), or null
    bool stream = false;              // ... written with non-temporal stores
    bool copy_mirrors_centre = false; // copy holds centre's bits: store only what differs
    const double* commit = nullptr;   // replaces prev's values once read, or null
};

// stencil_row that, on the columns it handles a vector at a time (the
// returned span), also writes the new values to sinks.copy and, once each
// vector of prev has been read, overwrites it with sinks.commit's: one pass
// over the row instead of three. The columns outside the span are the
// caller's.
column_span stencil_row_fused(double* prev, const double* centre, const double* next, double* out,
                              const row_sinks& sinks, std::int32_t j_begin, std::int32_t j_end,
                              double dt, const exact_divisor& by_hx, const exact_divisor& by_hy,
                              const double* ahead) noexcept;

// Inner columns 1 .. ny - 2 of rows 1 .. nx + 1 of u_new, from u.
void stencil_update(local_grid& lg, const run_parameters& rp) noexcept;

} // namespace heat2d
