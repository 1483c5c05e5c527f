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

#include "stepping/apply_edge_values.hpp"
#include "stepping/exact_division.hpp"
#include "stepping/simd.hpp"
#include "stepping/stencil_update.hpp"

namespace heat2d {

namespace {

// Blocks whose two grids exceed this are far beyond any core's share of the
// last-level cache.
constexpr std::int64_t streaming_threshold_bytes = std::int64_t{16} << 20;

// Copies columns [span.begin, span.end) of a row; with `stream`, the whole
// vectors among them, when span.begin is vector-aligned, go with
// non-temporal stores.
void put_columns(double* to, const double* from, column_span span, bool stream) noexcept {
    std::int32_t j = span.begin;
#if HEAT2D_SIMD
    if (stream && j % simd::width == 0) {
        for (; j + simd::width <= span.end; j += simd::width) {
            simd::stream(to + j, simd::load(from + j));
        }
    }
#else
    (void)stream;
#endif
    if (span.end > j) {
        std::memcpy(to + j, from + j, static_cast<std::size_t>(span.end - j) * sizeof(double));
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
    // Whether the own rows of u_new hold the bits of those of u (see
    // local_grid): then a new value that has the bits of its centre value
    // is already in u_new. Not in the first pass, nor after any other writer.
    const bool mirrored = lg.u_new_mirrors_u;
    lg.u_new_mirrors_u = false;

    // Commit of row i, columns outside `done`: u takes the new values from
    // the spare row; a ghost row next to row i takes them too, which is the
    // refresh, made while the row is at hand.
    const auto commit = [&](std::int32_t i, column_span done) {
        const double* fresh = spare[i % 2];
        put_columns(lg.u[i], fresh, {0, done.begin}, false);
        put_columns(lg.u[i], fresh, {done.end, ny}, false);
        if (i == 1) {
            put_columns(lg.u[0], fresh, {0, ny}, false);
        }
        if (i == nx + 1) {
            put_columns(lg.u[nx + 2], fresh, {0, ny}, false);
        }
    };

    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        double* fresh = spare[i % 2];
        const double* ahead = lg.u[i + 2 <= nx + 2 ? i + 2 : i + 1];
        // Stencil: inner columns of row i from rows i - 1, i, i + 1 of u,
        // into the spare row. Their values are final except on the role's
        // edge row, so most of them go to u_new straight from the registers.
        // The same pass commits row i - 1: once a column of it has been read
        // here, its last reader, it takes its new value.
        row_sinks sinks;
        sinks.copy = i == edge_row ? nullptr : lg.u_new[i];
        sinks.stream = stream_new_level;
        sinks.copy_mirrors_centre = mirrored;
        sinks.commit = i > 1 ? spare[(i - 1) % 2] : nullptr;
        const column_span done = stencil_row_fused(lg.u[i - 1], lg.u[i], lg.u[i + 1], fresh, sinks,
                                                   1, ny - 1, rp.dt, by_hx, by_hy, ahead);
        // Edge values: the role's x edge row, then the two y edge columns.
        if (i == edge_row) {
            edge_row_using(fresh, rp, t, edge_row_x(my_id), boundary_condition);
        }
        edge_columns_using(fresh, ny, t, lg.x[i], boundary_condition);
        // The rest of row i of the new level, edge columns included.
        const column_span sent = sinks.copy != nullptr ? done : column_span{0, 0};
        put_columns(lg.u_new[i], fresh, {0, sent.begin}, stream_new_level);
        put_columns(lg.u_new[i], fresh, {sent.end, ny}, stream_new_level);
        // The rest of the commit of row i - 1.
        if (i > 1) {
            commit(i - 1, done);
        }
    }
    commit(nx + 1, column_span{0, 0});
    // Every own row of u_new now has the bits of the same row of u.
    lg.u_new_mirrors_u = true;

#if HEAT2D_SIMD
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
