// The plain step on a rank's block, in a single sweep.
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

#include "problem/level_writer.hpp"
#include "stepping/row_stores.hpp"

namespace heat2d {

namespace {

// Own row i of the level at time t into u_new, with its notes. While u_new
// mirrors u, a new vector with the bits of the old is there already.
void make_noted_row(const level_writer& w, const level_rules& rules, std::uint8_t* notes,
                    std::int32_t i, double t) {
    const rank_block& b = w.block();
    const stencil_rows in{b.u(i - 1), b.u(i), b.u(i + 1)};
    if (w.mirrored_before()) {
        rules.make_row(i, t, in, mirrored_row{w.u_new(i), notes}, b.columns());
    } else {
        rules.make_row(i, t, in, noted_row{w.u_new(i), notes}, b.columns());
    }
}

// Own row i of u takes its new values from u_new: the vectors its notes mark
// where the kernel made them, any that differ in the edge row.
void commit_row(const level_writer& w, std::int32_t i, const std::uint8_t* notes,
                const stencil_constants& k) {
    const rank_block& b = w.block();
    const std::int32_t ny = b.columns();
    if (i != b.edge_row() && kernel_by_vectors(k, ny)) {
        store_changed(w.u(i), w.u_new(i), ny, by_notes{notes});
    } else {
        store_changed(w.u(i), w.u_new(i), ny, by_bits{});
    }
}

} // namespace

void explicit_step(rank_block& b, const level_rules& rules, step_notes& notes, std::int32_t m) {
    level_writer w(b);
    const std::int32_t n = b.own_rows();
    const std::int32_t ny = b.columns();
    const stencil_constants& k = rules.constants();
    const double t = level_time(m, k.dt);
    for (std::int32_t i = 1; i <= n; ++i) {
        make_noted_row(w, rules, notes.of(i), i, t);
        if (i > 1) {
            commit_row(w, i - 1, notes.of(i - 1), k);
        }
        if (i == 2) {
            // Row 1 has its new values, and no later row reads ghost row 0.
            store_changed(w.u(0), w.u(1), ny, by_bits{});
        }
    }
    commit_row(w, n, notes.of(n), k);
    if (n == 1) {
        store_changed(w.u(0), w.u(1), ny, by_bits{});
    }
    store_changed(w.u(n + 1), w.u(n), ny, by_bits{});
    w.set_mirrored();
}

} // namespace heat2d
