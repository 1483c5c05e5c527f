// The five-point update of one row.
#include "stepping/row_kernel.hpp"

#include <cstring>

#include "stepping/row_stores.hpp"
#include "stepping/simd.hpp"

namespace heat2d {

namespace {

// The reference order of operations, one cell at a time. dt multiplies the
// second difference before both divisions by the step; forming dt / h^2 once
// would round differently.
void stencil_cells(const stencil_rows& in, double* __restrict out, std::int32_t width,
                   const stencil_constants& k) noexcept {
    const double* __restrict const prev = in.prev;
    const double* __restrict const centre = in.centre;
    const double* __restrict const next = in.next;
    const double dt = k.dt;
    const double hx = k.by_hx.b;
    const double hy = k.by_hy.b;
    for (std::int32_t j = 1; j < width - 1; ++j) {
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

// On the cell-by-cell path nothing was compared: every vector may have
// changed.
void note_all(const plain_row&, std::int32_t) noexcept {}
template <class Noted> void note_all(const Noted& out, std::int32_t width) noexcept {
    if (by_vectors(width)) {
        std::memset(out.notes, 1, static_cast<std::size_t>(vectors_of(width).any_note) + 1);
    }
}

#if HEAT2D_SIMD

using namespace simd;

struct vector_constants {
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
                                                 const vector_constants& k) noexcept {
    const vec c2 = add(c, c);
    const vec ax_dt = mul(sub(add(down, up), c2), k.dt);
    const vec ay_dt = mul(sub(add(right, left), c2), k.dt);
    vec ax;
    vec ay;
    divide_twice_both(ax_dt, ay_dt, k.x, k.y, k.fast, ax, ay);
    return add(add(ax, c), ay);
}

// What the kernel reads in ahead of the vector at column j. A row far from
// the cache comes in while the core computes, into L2: measured, the L1 hint
// or no prefetch at all is slower. Only the row ahead: in a panel of a group
// the rest of the row below goes on in the next panel, which is not read
// before it would be evicted.
inline void fetch_ahead(fetch_nothing, std::int32_t) noexcept {}
inline void fetch_ahead(const fetch_row& f, std::int32_t j) noexcept {
    _mm_prefetch(reinterpret_cast<const char*>(f.row + j), _MM_HINT_T1);
}

// What each output does with a new vector (`put` stores it in its place) and
// how it ends the row. A plain row stores every vector.
struct plain_vectors {
    double* row;

    template <class Put> void deliver(std::int32_t, vec fresh, vec, Put put) const noexcept {
        put(fresh);
    }
    void end(const row_vectors&) const noexcept {}
};

// A noted row notes of every vector whether it changed, stores it, and ends
// with the note of whether any did.
struct noted_vectors {
    double* row;
    std::uint8_t* notes;
    bool any = false;

    bool note(std::int32_t at, vec fresh, vec c) noexcept {
        const bool changed = !same_bits(fresh, c);
        notes[at] = changed;
        any = any || changed;
        return changed;
    }
    template <class Put> void deliver(std::int32_t at, vec fresh, vec c, Put put) noexcept {
        note(at, fresh, c);
        put(fresh);
    }
    void end(const row_vectors& at) noexcept { notes[at.any_note] = any; }
};

// A mirrored row notes the same, but stores only a vector that changed: the
// row holds the others' bits already.
struct mirrored_vectors : noted_vectors {
    template <class Put> void deliver(std::int32_t at, vec fresh, vec c, Put put) noexcept {
        if (note(at, fresh, c)) {
            put(fresh);
        }
    }
};

plain_vectors vectors_for(const plain_row& out) noexcept {
    return {out.row};
}
noted_vectors vectors_for(const noted_row& out) noexcept {
    return {out.row, out.notes};
}
mirrored_vectors vectors_for(const mirrored_row& out) noexcept {
    return {{out.row, out.notes}};
}

template <class Vectors, class Fetch>
void stencil_vectors(const stencil_rows& in, Vectors out, Fetch fetch, std::int32_t width,
                     const vector_constants& constants) noexcept {
    constexpr std::int32_t w = simd::width;
    // Local copies, which no store to the rows can reach: the loop keeps
    // them in registers instead of reloading them after every store.
    const vector_constants k = constants;
    const double* const prev = in.prev;
    const double* const centre = in.centre;
    const double* const next = in.next;
    double* const row = out.row;
    const row_vectors at = vectors_of(width);
    // The first vector holds edge column 0, whose lane keeps centre's value
    // (a stand-in left neighbour) and is never stored.
    {
        const vec c = load(centre);
        const vec fresh = with_first_of(
            stencil_vector(load(prev), c, load(next), shift_up(c), load(centre + 1), k), c);
        out.deliver(0, fresh, c, [&](vec v) { store_but_first(row, v); });
    }
    for (std::int32_t j = w; j <= at.last; j += w) {
        fetch_ahead(fetch, j);
        const vec c = load(centre + j);
        const vec fresh = stencil_vector(load(prev + j), c, load(next + j), load(centre + j - 1),
                                         load(centre + j + 1), k);
        out.deliver(j / w, fresh, c, [&](vec v) { store(row + j, v); });
    }
    // The last inner columns, ending at column width - 2, overlapping the
    // vectors before; its values there are the same, so storing them twice
    // is harmless.
    {
        const vec c = load(centre + at.tail);
        const vec fresh = stencil_vector(load(prev + at.tail), c, load(next + at.tail),
                                         load(centre + at.tail - 1), load(centre + at.tail + 1), k);
        out.deliver(at.tail_note, fresh, c, [&](vec v) { store(row + at.tail, v); });
    }
    out.end(at);
}

#endif

} // namespace

stencil_constants make_stencil_constants(const run_parameters& rp) noexcept {
    return {rp.dt, make_exact_divisor(rp.hx), make_exact_divisor(rp.hy)};
}

bool kernel_by_vectors(const stencil_constants& k, std::int32_t width) noexcept {
    return by_vectors(width) && k.by_hx.by_fma && k.by_hy.by_fma;
}

template <class Output, class Fetch>
void stencil_row(const stencil_rows& in, const Output& out, std::int32_t width,
                 const stencil_constants& k, Fetch fetch) noexcept {
#if HEAT2D_SIMD
    if (kernel_by_vectors(k, width)) {
        const vector_constants v{broadcast(k.dt), broadcast_divisor(k.by_hx),
                                 broadcast_divisor(k.by_hy), common_range(k.by_hx, k.by_hy)};
        stencil_vectors(in, vectors_for(out), fetch, width, v);
        return;
    }
#endif
    (void)fetch;
    stencil_cells(in, out.row, width, k);
    note_all(out, width);
}

template void stencil_row(const stencil_rows&, const plain_row&, std::int32_t,
                          const stencil_constants&, fetch_nothing) noexcept;
template void stencil_row(const stencil_rows&, const plain_row&, std::int32_t,
                          const stencil_constants&, fetch_row) noexcept;
template void stencil_row(const stencil_rows&, const noted_row&, std::int32_t,
                          const stencil_constants&, fetch_nothing) noexcept;
template void stencil_row(const stencil_rows&, const mirrored_row&, std::int32_t,
                          const stencil_constants&, fetch_nothing) noexcept;

} // namespace heat2d
