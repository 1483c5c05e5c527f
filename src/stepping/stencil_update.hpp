// The explicit five-point update of a rank's own rows, from `u` into `u_new`.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/exact_division.hpp"

namespace heat2d {

// One row of the update and what the step does with the rows around it in
// the same pass over the row.
struct row_step {
    double* prev = nullptr;                     // row i - 1 of u
    const double* centre = nullptr;             // row i of u
    const double* next = nullptr;               // row i + 1 of u
    double* out = nullptr;                      // row i of u_new (64-byte aligned)
    const double* commit = nullptr;             // null, or prev's new values (64-byte aligned)
    const std::uint8_t* commit_notes = nullptr; // with commit on the vector path: prev's notes
    std::uint8_t* notes = nullptr;              // vector path: gets this row's notes
    bool out_mirrors_centre = false;            // out holds the bits of centre
    bool stream = false;                        // out written with non-temporal stores
    const double* ahead = nullptr;              // a row to pull into the cache meanwhile, or null
    bool fetch_ahead = false;                   // pull `ahead` in also without streaming stores
};

// Whether rows of ny columns go a vector at a time (else one cell at a time,
// with the divider). Only the vector path reads and writes notes.
bool rows_by_vectors(std::int32_t ny, const exact_divisor& by_hx,
                     const exact_divisor& by_hy) noexcept;

// Columns 1 .. ny - 2 of r.out from r.prev, r.centre and r.next, each value
// rounded as the scalar sequence
//   ax = ((((next + prev) - 2c) * dt) / hx) / hx,  v = ax + c,
//   ay = ((((right + left) - 2c) * dt) / hy) / hy, out = v + ay
// rounds it: nothing fused, nothing reassociated. Columns 0 and ny - 1 of
// out are not written. With r.out_mirrors_centre, a new value with the bits
// of its centre value is left to the copy that out holds.
// On the vector path the row's notes (one per vector) record which vectors'
// new values differ from their old ones, in the bits: where a note is clear,
// centre holds the new values already. With r.commit, every column of prev
// takes r.commit's value, each once the stencil has read it for the last
// time: the vectors its notes mark, and the two edge columns when they
// changed; elsewhere prev holds those bits already.
void stencil_row_step(const row_step& r, std::int32_t ny, double dt, const exact_divisor& by_hx,
                      const exact_divisor& by_hy) noexcept;

// The notes of a row made otherwise than by the stencil (an edge row): which
// vectors of `fresh` differ from those of `old`.
void note_changes(const double* old, const double* fresh, std::uint8_t* notes,
                  std::int32_t ny) noexcept;

// Row `to` takes the ny values of row `from`, which differ from its own only
// in the vectors the notes mark and in the edge columns.
void commit_noted(double* to, const double* from, const std::uint8_t* notes,
                  std::int32_t ny) noexcept;

// Row `to` takes the ny values of row `from`; vectors `to` holds already are
// not stored, so that their cache lines stay clean.
void commit_row(double* to, const double* from, std::int32_t ny) noexcept;

// Inner columns 1 .. ny - 2 of rows 1 .. nx + 1 of u_new, from u.
void stencil_update(local_grid& lg, const run_parameters& rp) noexcept;

} // namespace heat2d
