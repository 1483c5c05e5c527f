// One explicit time step on a rank's block, in a single sweep.
//
// The rows go in order while they are hot in cache: row i's new values go to
// u_new, its edge values follow, and then row i - 1 of u, which row i's
// stencil read for the last time, takes its new values. Memory sees each cell
// at most three times per pass (read u, write u_new, write u) instead of the
// six of running stencil, edge values and commit one after the other over the
// whole block, and a field that stands still costs only the read: the commit
// stores only the vectors that changed, and while u_new mirrors u the stencil
// stores only new values that differ from the old.
#include "stepping/explicit_step.hpp"

#include "stepping/edge_values.hpp"
#include "stepping/level_rules.hpp"
#include "stepping/row_stores.hpp"

namespace heat2d {

namespace {

// Blocks whose two grids exceed this are far beyond any core's share of the
// last-level cache.
constexpr std::int64_t cached_block_bytes = std::int64_t{16} << 20;

// Own row i of u takes its new values from u_new: the vectors its notes mark
// where the kernel made them, any that differ in the edge row.
void commit_row(const level_writer& w, std::int32_t i, const stencil_constants& k) {
    const rank_block& b = w.block();
    const std::int32_t ny = b.columns();
    if (i != b.edge_row() && kernel_by_vectors(k, ny)) {
        store_changed(w.u(i), w.u_new(i), ny, by_notes{w.notes(i)});
    } else {
        store_changed(w.u(i), w.u_new(i), ny, by_bits{});
    }
}

} // namespace

store_policy::kind step_stores(const rank_block& b) noexcept {
    const std::int64_t bytes = 2 * (std::int64_t{b.own_rows()} + 2) * b.columns() *
                               static_cast<std::int64_t>(sizeof(double));
    return bytes > cached_block_bytes ? store_policy::kind::streaming : store_policy::kind::plain;
}

void explicit_step(rank_block& b, std::int32_t m) {
    explicit_step(b, m, step_stores(b));
}

void explicit_step(rank_block& b, std::int32_t m, store_policy::kind stores) {
    level_writer w(b);
    const std::int32_t n = b.own_rows();
    const std::int32_t ny = b.columns();
    const level_rules rules(b);
    const stencil_constants& k = rules.constants();
    const double t = level_time(m, k.dt);
    for (std::int32_t i = 1; i <= n; ++i) {
        const double* const ahead = b.u(i + 2 <= n + 1 ? i + 2 : i + 1);
        rules.make_row(i, t, {b.u(i - 1), b.u(i), b.u(i + 1)},
                       {w.u_new(i), w.notes(i), w.u_new_mirrored()}, ny, {stores, ahead});
        if (i > 1) {
            commit_row(w, i - 1, k);
        }
        if (i == 2) {
            // Row 1 has its new values, and no later row reads ghost row 0.
            store_changed(w.u(0), w.u(1), ny, by_bits{});
        }
    }
    commit_row(w, n, k);
    if (n == 1) {
        store_changed(w.u(0), w.u(1), ny, by_bits{});
    }
    store_changed(w.u(n + 1), w.u(n), ny, by_bits{});
    w.levels_agree();
}

} // namespace heat2d
