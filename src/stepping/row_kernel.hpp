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

// Where the new values go: `row` (64-byte aligned), and, where `notes` is
// given, a note for each vector of the row (row_stores.hpp) of whether its
// new values differ from centre's in the bits, with the note after the
// tail's set when any does. With `holds_centre` (which needs notes), `row`
// holds the bits of centre already, and a vector whose new values have those
// bits is not stored.
struct row_output {
    double* row;
    std::uint8_t* notes = nullptr;
    bool holds_centre = false;
};

// How the stores reach memory, and what is read in meanwhile. In a block far
// larger than the cache, `ahead`, a row that later rows read, comes in from
// memory while the core computes (prefetching, for a panel of a group);
// streaming, for whole rows, also reads the rest of the row below ahead of
// the loads, and its stores write whole lines past the cache instead of first
// reading each into it, which pays when the output is not read again before
// it would be evicted.
struct store_policy {
    enum class kind { plain, prefetching, streaming };
    kind how = kind::plain;
    const double* ahead = nullptr; // prefetching and streaming: the row to read in

    static store_policy plain() noexcept { return {}; }
    static store_policy prefetching(const double* ahead) noexcept {
        return {kind::prefetching, ahead};
    }
    static store_policy streaming(const double* ahead) noexcept { return {kind::streaming, ahead}; }
};

// Columns 1 .. width - 2 of out.row, each value rounded as the scalar
// sequence
//   ax = ((((next + prev) - 2c) * dt) / hx) / hx,  v = ax + c,
//   ay = ((((right + left) - 2c) * dt) / hy) / hy, new = v + ay
// rounds it: nothing fused, nothing reassociated. Columns 0 and width - 1 of
// out.row are not written. On the cell-by-cell path every note is set.
void stencil_row(const stencil_rows& in, const row_output& out, std::int32_t width,
                 const stencil_constants& k, store_policy stores = store_policy::plain()) noexcept;

} // namespace heat2d
