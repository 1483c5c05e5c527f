// The explicit five-point update of a rank's own rows.
#include "stepping/stencil_update.hpp"

#include <cstring>

#include "stepping/simd.hpp"

namespace heat2d {

namespace {

// The reference order of operations, one cell at a time. dt multiplies the
// second difference before both divisions by the step; forming dt / h^2 once
// would round differently.
void stencil_cells(const double* __restrict prev, const double* __restrict centre,
                   const double* __restrict next, double* __restrict out, std::int32_t j_begin,
                   std::int32_t j_end, double dt, double hx, double hy) noexcept {
    for (std::int32_t j = j_begin; j < j_end; ++j) {
        const double c = centre[j];
        const double sx = next[j] + prev[j];
        double ax = sx - 2.0 * c;
        ax = ax * dt;
        ax = ax / hx;
        ax = ax / hx;
        const double v = ax + c;
        const double sy = centre[j + 1] + centre[j - 1];
        double ay = sy - 2.0 * c;
        ay = ay * dt;
        ay = ay / hy;
        ay = ay / hy;
        out[j] = v + ay;
    }
}

#if HEAT2D_SIMD

using namespace simd;

struct kernel_constants {
    vec dt;
    divisor_vectors x;
    divisor_vectors y;
    pair_range fast;
};

// New values of a vector of cells from its neighbours. 2c is formed as
// c + c: both are the exact 2c rounded once (to +-inf when it overflows), a
// NaN comes out of either as the same quiet NaN, and -0.0 gives -0.0; the
// addition runs on the adders, which the divisions leave half idle, instead
// of on the multipliers, which set the pace.
[[gnu::always_inline]] inline vec stencil_vector(vec up, vec c, vec down, vec left, vec right,
                                                 const kernel_constants& k) noexcept {
    const vec c2 = add(c, c);
    const vec ax_dt = mul(sub(add(down, up), c2), k.dt);
    const vec ay_dt = mul(sub(add(right, left), c2), k.dt);
    vec ax;
    vec ay;
    divide_twice_both(ax_dt, ay_dt, k.x, k.y, k.fast, ax, ay);
    return add(add(ax, c), ay);
}

// Where the vector path puts its vectors in a row of ny >= 2 * width + 2
// columns. Whole vectors start on vector boundaries 0, w, .. `last` (rows are
// 64-byte aligned, so the neighbours in x and the stores are aligned); the
// first holds edge column 0, whose lane is computed from a stand-in left
// neighbour and never stored. The last inner columns go as one vector at
// `tail`, ending at column ny - 2, which overlaps the whole vectors; its
// values there are the same, so storing them twice is harmless. Each vector
// has a note: whole vector j has note j / w, the tail vector the one after.
struct row_layout {
    std::int32_t last;
    std::int32_t tail;
    std::int32_t tail_note;
};

constexpr row_layout layout_of(std::int32_t ny) noexcept {
    constexpr std::int32_t w = width;
    const std::int32_t last = (ny - 1 - w) / w * w;
    return {last, ny - 1 - w, last / w + 1};
}

// to[j] takes from[j] unless it holds those bits already.
inline void commit_cell(double* to, const double* from, std::int32_t j) noexcept {
    if (std::memcmp(to + j, from + j, sizeof(double)) != 0) {
        to[j] = from[j];
    }
}

// How far ahead of the loads, in doubles, the row below is prefetched a
// second time: 4 KB (2 KB and 8 KB measured about the same).
constexpr std::int32_t prefetch_ahead = 512;

// One row. The tail vector is computed first, before any of prev is
// overwritten. A vector of prev is committed right after its last read, if
// its note says it changed; the edge columns after the row.
template <bool Commit, bool Mirror, bool Stream, bool Fetch>
void stencil_row_vectors(const row_step& r, std::int32_t ny,
                         const kernel_constants& constants) noexcept {
    constexpr std::int32_t w = width;
    // Local copies, which no store to the rows can reach: the loop keeps
    // them in registers instead of reloading them after every store.
    const kernel_constants k = constants;
    double* const prev = r.prev;
    const double* const centre = r.centre;
    const double* const next = r.next;
    double* const out = r.out;
    const double* const commit = r.commit;
    const std::uint8_t* const commit_notes = r.commit_notes;
    std::uint8_t* const notes = r.notes;
    const double* const ahead = r.ahead;
    const row_layout at = layout_of(ny);

    {
        const vec c = load(centre + at.tail);
        const vec fresh = stencil_vector(load(prev + at.tail), c, load(next + at.tail),
                                         load(centre + at.tail - 1), load(centre + at.tail + 1), k);
        const bool changed = !same_bits(fresh, c);
        notes[at.tail_note] = changed;
        if (!Mirror || changed) {
            store(out + at.tail, fresh);
        }
    }
    {
        const vec c = load(centre);
        const vec fresh = with_first_of(
            stencil_vector(load(prev), c, load(next), shift_up(c), load(centre + 1), k), c);
        if (Commit && commit_notes[0]) {
            store(prev, load(commit));
        }
        const bool changed = !same_bits(fresh, c);
        notes[0] = changed;
        if (!Mirror || changed) {
            store_but_first(out, fresh);
        }
    }
    for (std::int32_t j = w; j <= at.last; j += w) {
        if constexpr (Fetch) {
            // In a block far larger than the cache this keeps memory busy
            // while the core computes: the row after next a whole row
            // ahead, and the row below (requested a row ago, the first of
            // its lines to miss) again a little ahead of the loads. Both
            // into L2: measured, the two together beat either alone, and
            // the L1 hint or no prefetch at all is slower still.
            _mm_prefetch(reinterpret_cast<const char*>(ahead + j), _MM_HINT_T1);
            _mm_prefetch(reinterpret_cast<const char*>(next + j + prefetch_ahead), _MM_HINT_T1);
        }
        const vec c = load(centre + j);
        const vec fresh = stencil_vector(load(prev + j), c, load(next + j), load(centre + j - 1),
                                         load(centre + j + 1), k);
        if (Commit && commit_notes[j / w]) {
            store(prev + j, load(commit + j));
        }
        const bool changed = !same_bits(fresh, c);
        notes[j / w] = changed;
        if (!Mirror || changed) {
            if constexpr (Stream) {
                simd::stream(out + j, fresh);
            } else {
                store(out + j, fresh);
            }
        }
    }
    if constexpr (Commit) {
        if (commit_notes[at.tail_note]) {
            store(prev + at.tail, load(commit + at.tail));
        }
        commit_cell(prev, commit, 0);
        commit_cell(prev, commit, ny - 1);
    }
}

template <bool Commit, bool Mirror>
void stencil_row_stream(const row_step& r, std::int32_t ny, const kernel_constants& k) noexcept {
    if (r.ahead == nullptr) {
        stencil_row_vectors<Commit, Mirror, false, false>(r, ny, k);
    } else if (r.stream) {
        stencil_row_vectors<Commit, Mirror, true, true>(r, ny, k);
    } else if (r.fetch_ahead) {
        stencil_row_vectors<Commit, Mirror, false, true>(r, ny, k);
    } else {
        stencil_row_vectors<Commit, Mirror, false, false>(r, ny, k);
    }
}

#endif

} // namespace

bool rows_by_vectors(std::int32_t ny, const exact_divisor& by_hx,
                     const exact_divisor& by_hy) noexcept {
    return simd::available && by_hx.by_fma && by_hy.by_fma && ny >= 2 * simd::width + 2;
}

void stencil_row_step(const row_step& r, std::int32_t ny, double dt, const exact_divisor& by_hx,
                      const exact_divisor& by_hy) noexcept {
#if HEAT2D_SIMD
    if (rows_by_vectors(ny, by_hx, by_hy)) {
        const kernel_constants k{broadcast(dt), broadcast_divisor(by_hx), broadcast_divisor(by_hy),
                                 common_range(by_hx, by_hy)};
        if (r.commit == nullptr) {
            if (r.out_mirrors_centre) {
                stencil_row_stream<false, true>(r, ny, k);
            } else {
                stencil_row_stream<false, false>(r, ny, k);
            }
        } else if (r.out_mirrors_centre) {
            stencil_row_stream<true, true>(r, ny, k);
        } else {
            stencil_row_stream<true, false>(r, ny, k);
        }
        return;
    }
#endif
    stencil_cells(r.prev, r.centre, r.next, r.out, 1, ny - 1, dt, by_hx.b, by_hy.b);
    if (r.commit != nullptr) {
        std::memcpy(r.prev, r.commit, static_cast<std::size_t>(ny) * sizeof(double));
    }
}

void note_changes(const double* old, const double* fresh, std::uint8_t* notes,
                  std::int32_t ny) noexcept {
#if HEAT2D_SIMD
    const row_layout at = layout_of(ny);
    for (std::int32_t j = 0; j <= at.last; j += simd::width) {
        notes[j / simd::width] = !simd::same_bits(simd::load(fresh + j), simd::load(old + j));
    }
    notes[at.tail_note] = !simd::same_bits(simd::load(fresh + at.tail), simd::load(old + at.tail));
#else
    (void)old, (void)fresh, (void)notes, (void)ny;
#endif
}

void commit_noted(double* to, const double* from, const std::uint8_t* notes,
                  std::int32_t ny) noexcept {
#if HEAT2D_SIMD
    const row_layout at = layout_of(ny);
    for (std::int32_t j = 0; j <= at.last; j += simd::width) {
        if (notes[j / simd::width]) {
            simd::store(to + j, simd::load(from + j));
        }
    }
    if (notes[at.tail_note]) {
        simd::store(to + at.tail, simd::load(from + at.tail));
    }
    commit_cell(to, from, 0);
    commit_cell(to, from, ny - 1);
#else
    commit_row(to, from, ny);
    (void)notes;
#endif
}

void commit_row(double* to, const double* from, std::int32_t ny) noexcept {
#if HEAT2D_SIMD
    constexpr std::int32_t w = simd::width;
    if (ny >= w) {
        for (std::int32_t j = 0; j + w <= ny; j += w) {
            const simd::vec fresh = simd::load(from + j);
            if (!simd::same_bits(fresh, simd::load(to + j))) {
                simd::store(to + j, fresh);
            }
        }
        // The last w columns, overlapping the vectors before.
        const simd::vec fresh = simd::load(from + ny - w);
        if (!simd::same_bits(fresh, simd::load(to + ny - w))) {
            simd::store(to + ny - w, fresh);
        }
        return;
    }
#endif
    std::memcpy(to, from, static_cast<std::size_t>(ny) * sizeof(double));
}

void stencil_update(local_grid& lg, const run_parameters& rp) noexcept {
    own_rows_written(lg);
    const exact_divisor by_hx = make_exact_divisor(rp.hx);
    const exact_divisor by_hy = make_exact_divisor(rp.hy);
    for (std::int32_t i = 1; i <= rp.nx + 1; ++i) {
        row_step r;
        r.prev = lg.u[i - 1];
        r.centre = lg.u[i];
        r.next = lg.u[i + 1];
        r.out = lg.u_new[i];
        r.notes = lg.changed_vectors.data(); // not needed here, but written
        stencil_row_step(r, rp.ny, rp.dt, by_hx, by_hy);
    }
}

} // namespace heat2d
