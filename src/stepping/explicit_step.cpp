// One explicit time step on a rank's block, in a single sweep.
//
// The three phases run row by row while the rows are hot in cache: row i's
// stencil values go straight to u_new, its edge values follow, and in the
// same pass over row i the row before it, row i - 1 of u, read for the last
// time by row i's stencil, takes its new values from u_new. Memory sees each
// cell at most three times per pass (read u, write u_new, write u) instead
// of the six of running the phases one after the other over the whole
// block, and a field that stands still costs only the read: a commit stores
// only the vectors that change, and once u_new is known to mirror u (see
// local_grid) the stencil stores only new values that differ from the old.
#include "stepping/explicit_step.hpp"

#include <cstdint>

#include "stepping/apply_edge_values.hpp"
#include "stepping/exact_division.hpp"
#include "stepping/simd.hpp"
#include "stepping/stencil_update.hpp"

namespace heat2d {

namespace {

// Blocks whose two grids exceed this are far beyond any core's share of the
// last-level cache.
constexpr std::int64_t streaming_threshold_bytes = std::int64_t{16} << 20;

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
    // Whether the own rows of u_new hold the bits of those of u (see
    // local_grid): then a new value that has the bits of its centre value
    // is already in u_new. Not in the first pass, nor after any other writer.
    const bool mirrored = lg.u_new_mirrors_u;
    lg.u_new_mirrors_u = false;

    // On the vector path each row leaves notes of which of its vectors
    // changed, and the commit of the row, in the pass over the next one,
    // touches only those: a field that stands still is then only read.
    const bool by_vectors = rows_by_vectors(ny, by_hx, by_hy);
    std::uint8_t* const notes[2] = {lg.changed_vectors.data(),
                                    lg.changed_vectors.data() + (lg.changed_vectors.size() / 2)};
    // Row i - 1 of u takes its new values; only the vectors its notes mark
    // differ.
    const auto commit = [&](std::int32_t i) {
        if (by_vectors) {
            commit_noted(lg.u[i], lg.u_new[i], notes[i % 2], ny);
        } else {
            commit_row(lg.u[i], lg.u_new[i], ny);
        }
    };

    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        double* const fresh = lg.u_new[i];
        if (i == edge_row) {
            // Edge values replace all of this row's stencil values, so none
            // are computed; the commit of the row before is all that is
            // left of the pass over it.
            if (i > 1) {
                commit(i - 1);
            }
            edge_row_using(fresh, rp, t, edge_row_x(my_id), boundary_condition);
            edge_columns_using(fresh, ny, t, lg.x[i], boundary_condition);
            if (by_vectors) {
                note_changes(lg.u[i], fresh, notes[i % 2], ny);
            }
        } else {
            row_step r;
            r.prev = lg.u[i - 1];
            r.centre = lg.u[i];
            r.next = lg.u[i + 1];
            r.out = fresh;
            r.commit = i > 1 ? lg.u_new[i - 1] : nullptr;
            r.commit_notes = notes[(i - 1) % 2];
            r.notes = notes[i % 2];
            r.out_mirrors_centre = mirrored;
            r.stream = stream_new_level;
            r.ahead = lg.u[i + 2 <= nx + 2 ? i + 2 : i + 1];
            stencil_row_step(r, ny, rp.dt, by_hx, by_hy);
            // The y edge columns, after the row's other values as in the
            // phases.
            edge_columns_using(fresh, ny, t, lg.x[i], boundary_condition);
        }
        if (i == 2) {
            // Row 1 has its new values and no later row reads ghost row 0.
            commit_row(lg.u[0], lg.u[1], ny);
        }
    }
    commit(nx + 1);
    if (nx == 0) {
        commit_row(lg.u[0], lg.u[1], ny);
    }
    commit_row(lg.u[nx + 2], lg.u[nx + 1], ny);

#if HEAT2D_SIMD
    if (stream_new_level) {
        // Non-temporal stores are weakly ordered; make them visible before
        // anything else (the next exchange) touches the grids.
        simd::fence();
    }
#endif
    // Every own row of u_new now has the bits of the same row of u.
    lg.u_new_mirrors_u = true;
}

void explicit_step(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p,
                   std::int32_t m) {
    explicit_step_sweep(lg, rp, my_id, p, m, streaming_pays(rp));
}

} // namespace heat2d
