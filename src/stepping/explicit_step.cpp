// One explicit time step on a rank's block, in a single sweep.
//
// The three phases run band by band while the rows are hot in cache: row i's
// stencil values go into a spare row, its edge values are set there, the
// finished row is written to u_new, and only then is row i - 1 of u, read for
// the last time by row i's stencil, replaced by its new values. Memory sees
// each cell three times per pass (read u, write u_new, write u) instead of
// the six of running the phases one after the other over the whole block.
#include "stepping/explicit_step.hpp"

#include <cstring>
#include <utility>

#include "stepping/apply_edge_values.hpp"
#include "stepping/exact_division.hpp"
#include "stepping/simd.hpp"
#include "stepping/stencil_update.hpp"

namespace heat2d {

namespace {

// Blocks whose two grids exceed this are far beyond any core's share of the
// last-level cache.
constexpr std::int64_t streaming_threshold_bytes = std::int64_t{16} << 20;

void copy_row(double* to, const double* from, std::int32_t ny) noexcept {
    std::memcpy(to, from, static_cast<std::size_t>(ny) * sizeof(double));
}

// Copies columns [span.begin, span.end) of a row; `stream` writes the whole
// vectors among them, when span.begin is vector-aligned, with non-temporal
// stores.
void put_columns(double* to, const double* from, column_span span, bool stream) noexcept {
    std::int32_t j = span.begin;
#if defined(__AVX512F__) || (defined(__AVX2__) && defined(__FMA__))
    if (stream && j % simd::width == 0) {
        for (; j + simd::width <= span.end; j += simd::width) {
            simd::stream(to + j, simd::load(from + j));
        }
    }
#else
    (void)stream;
#endif
    for (; j < span.end; ++j) {
        to[j] = from[j];
    }
}

} // namespace

bool streaming_pays(const run_parameters& rp) noexcept {
    const std::int64_t bytes = 2 * (static_cast<std::int64_t>(rp.nx) + 3) * rp.ny *
                               static_cast<std::int64_t>(sizeof(double));
    return bytes > streaming_threshold_bytes;
}

void explicit_step_sweep(local_grid& lg, const run_parameters& rp, std::int32_t my_id,
                         std::int32_t p, std::int32_t m, bool stream_new_level) {
    const std::int32_t nx = rp.nx;
    const std::int32_t ny = rp.ny;
    const exact_divisor by_hx = make_exact_divisor(rp.hx);
    const exact_divisor by_hy = make_exact_divisor(rp.hy);
    const double t = level_time(m, rp.dt);
    const std::int32_t edge_row = edge_row_index(nx, my_id, p);
    double** const spare = lg.spare_rows.row;

    // Commit of row i: the spare row holding its new values takes the old
    // row's place in u, and the old row becomes the spare. u keeps rows of
    // its own, never shared with u_new; a ghost row next to row i takes a
    // copy, which is the refresh, made while the row is at hand.
    const auto commit = [&](std::int32_t i) {
        std::swap(lg.u.row[i], spare[i % 2]);
        if (i == 1) {
            copy_row(lg.u[0], lg.u[1], ny);
        }
        if (i == nx + 1) {
            copy_row(lg.u[nx + 2], lg.u[nx + 1], ny);
        }
    };

    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        double* fresh = spare[i % 2];
        const double* ahead = lg.u[i + 2 <= nx + 2 ? i + 2 : i + 1];
        // Stencil: inner columns of row i from rows i - 1, i, i + 1 of u.
        // Their values are final except on the role's edge row, so most of
        // them go to u_new straight from the registers.
        double* const direct = i == edge_row ? nullptr : lg.u_new[i];
        const column_span written =
            stencil_row_copying(lg.u[i - 1], lg.u[i], lg.u[i + 1], fresh, direct, stream_new_level,
                                1, ny - 1, rp.dt, by_hx, by_hy, ahead);
        // Edge values: the role's x edge row, then the two y edge columns.
        if (i == edge_row) {
            edge_row_using(fresh, rp, t, edge_row_x(my_id), boundary_condition);
        }
        edge_columns_using(fresh, ny, t, lg.x[i], boundary_condition);
        // The rest of row i of the new level, edge columns included.
        const column_span rest[2] = {{0, direct ? written.begin : ny},
                                     {direct ? written.end : ny, ny}};
        for (const column_span& span : rest) {
            put_columns(lg.u_new[i], fresh, span, stream_new_level);
        }
        // Commit, one row behind: row i's stencil was the last reader of the
        // old row i - 1 (and, for i = 1, of ghost row 0).
        if (i > 1) {
            commit(i - 1);
        }
    }
    commit(nx + 1);

#if defined(__AVX512F__) || (defined(__AVX2__) && defined(__FMA__))
    if (stream_new_level) {
        // Non-temporal stores are weakly ordered; make them visible before
        // anything else (the next exchange) touches the grids.
        simd::fence();
    }
#endif
}

void explicit_step(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p,
                   std::int32_t m) {
    explicit_step_sweep(lg, rp, my_id, p, m, streaming_pays(rp));
}

} // namespace heat2d
