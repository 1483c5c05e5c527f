// The five-point update of one row: the new values of its inner columns from
// the row and its two neighbours, into an output row.
#pragma once

#include <cstdint>

#include "problem/run_parameters.hpp"
#include "stepping/exact_division.hpp"

namespace heat2d {

// What every row of a run is computed with.
struct stencil_constants {
    double dt;
    exact_divisor by_hx;
    exact_divisor by_hy;
};

stencil_constants make_stencil_constants(const run_parameters& rp) noexcept;

// Whether the kernel takes rows of `width` columns a vector at a time and
// leaves notes of them; else it goes a cell at a time, with the divider.
bool kernel_by_vectors(const stencil_constants& k, std::int32_t width) noexcept;

// The rows a row's new values come from: the row itself and those before
// and after it, at one level.
struct stencil_rows {
    const double* prev;
    const double* centre;
    const double* next;
};

// Where the new values go, `row` (64-byte aligned), and what the kernel notes
// of them: the store policy of the row.
//
// plain_row: every vector is stored, nothing is noted (the groups, which read
// no notes).
struct plain_row {
    double* row;
};
// noted_row: every vector is stored, and noted (row_stores.hpp) of whether its
// new values differ from centre's in the bits; the note after the tail's is
// set when any does.
struct noted_row {
    double* row;
    std::uint8_t* notes;
};
// mirrored_row: noted as noted_row, but `row` holds the bits of centre
// already (u_new mirrors u), so only a vector whose new values differ is
// stored.
struct mirrored_row {
    double* row;
    std::uint8_t* notes;
};

// What the kernel reads in while it computes: nothing, or `row`, a row that
// later rows read, from memory into L2 (the interior sweep's first level,
// whose rows of u come from memory).
struct fetch_nothing {};
struct fetch_row {
    const double* row;
};

// Columns 1 .. width - 2 of out.row, each value rounded as the scalar
// sequence
//   ax = ((((next + prev) - 2c) * dt) / hx) / hx,  v = ax + c,
//   ay = ((((right + left) - 2c) * dt) / hy) / hy, new = v + ay
// rounds it: nothing fused, nothing reassociated. Columns 0 and width - 1 of
// out.row are not written. On the cell-by-cell path every note is set.
// Defined for the outputs and fetches that a run uses: plain_row with either
// fetch, noted_row and mirrored_row with fetch_nothing.
template <class Output, class Fetch = fetch_nothing>
void stencil_row(const stencil_rows& in, const Output& out, std::int32_t width,
                 const stencil_constants& k, Fetch fetch = {}) noexcept;

} // namespace heat2d
