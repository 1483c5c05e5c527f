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
void stencil_cells(const double* __restrict prev, const double* __restrict centre,
                   const double* __restrict next, double* __restrict out, std::int32_t width,
                   double dt, double hx, double hy) noexcept {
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

// How far ahead of the loads, in doubles, the row below is prefetched a
// second time: 4 KB (2 KB and 8 KB measured about the same).
constexpr std::int32_t prefetch_distance = 512;

// The three store policies as types, so that each gets its own loop: what
// each reads in meanwhile, and how it stores.
struct plain_stores {
    static constexpr bool fetches_ahead = false;
    static constexpr bool fetches_below = false;
    static constexpr bool streams = false;
    static void put(double* p, vec v) noexcept { store(p, v); }
};
// The row ahead only: in a panel of a group the row below goes on in the
// next panel, which is not read before it would be evicted.
struct prefetching_stores {
    static constexpr bool fetches_ahead = true;
    static constexpr bool fetches_below = false;
    static constexpr bool streams = false;
    static void put(double* p, vec v) noexcept { store(p, v); }
};
struct streaming_stores {
    static constexpr bool fetches_ahead = true;
    static constexpr bool fetches_below = true;
    static constexpr bool streams = true;
    static void put(double* p, vec v) noexcept { simd::stream(p, v); }
};

template <class Stores>
void stencil_vectors(const stencil_rows& in, const row_output& out, std::int32_t width,
                     const vector_constants& constants, const double* ahead) noexcept {
    constexpr std::int32_t w = simd::width;
    // Local copies, which no store to the rows can reach: the loop keeps
    // them in registers instead of reloading them after every store.
    const vector_constants k = constants;
    const double* const prev = in.prev;
    const double* const centre = in.centre;
    const double* const next = in.next;
    double* const row = out.row;
    std::uint8_t* const notes = out.notes;
    const bool store_all = !out.holds_centre;
    const row_vectors at = vectors_of(width);
    bool any = false;
    // A new vector goes to its place with its note, unless the row holds it
    // already; without notes nothing is compared and every vector is stored.
    const auto deliver = [&](std::int32_t note, vec fresh, vec c, auto&& put) {
        if (notes == nullptr) {
            put(fresh);
            return;
        }
        const bool changed = !same_bits(fresh, c);
        notes[note] = changed;
        any = any || changed;
        if (store_all || changed) {
            put(fresh);
        }
    };

    // The first vector holds edge column 0, whose lane keeps centre's value
    // (a stand-in left neighbour) and is never stored.
    {
        const vec c = load(centre);
        const vec fresh = with_first_of(
            stencil_vector(load(prev), c, load(next), shift_up(c), load(centre + 1), k), c);
        deliver(0, fresh, c, [&](vec v) { store_but_first(row, v); });
    }
    for (std::int32_t j = w; j <= at.last; j += w) {
        // In a block far larger than the cache this keeps memory busy while
        // the core computes: the row `ahead` a whole row ahead, and on whole
        // rows the row below (requested a row ago, the first of its lines to
        // miss) again a little ahead of the loads. Both into L2: measured,
        // the two together beat either alone, and the L1 hint or no
        // prefetch at all is slower still.
        if constexpr (Stores::fetches_ahead) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead + j), _MM_HINT_T1);
        }
        if constexpr (Stores::fetches_below) {
            _mm_prefetch(reinterpret_cast<const char*>(next + j + prefetch_distance), _MM_HINT_T1);
        }
        const vec c = load(centre + j);
        const vec fresh = stencil_vector(load(prev + j), c, load(next + j), load(centre + j - 1),
                                         load(centre + j + 1), k);
        deliver(j / w, fresh, c, [&](vec v) { Stores::put(row + j, v); });
    }
    // The last inner columns, ending at column width - 2, overlapping the
    // vectors before; its values there are the same, so storing them twice
    // is harmless.
    {
        const vec c = load(centre + at.tail);
        const vec fresh = stencil_vector(load(prev + at.tail), c, load(next + at.tail),
                                         load(centre + at.tail - 1), load(centre + at.tail + 1), k);
        deliver(at.tail_note, fresh, c, [&](vec v) { store(row + at.tail, v); });
    }
    if (notes != nullptr) {
        notes[at.any_note] = any;
    }
    if constexpr (Stores::streams) {
        // Non-temporal stores are weakly ordered; make them visible before
        // anything else (a later row's commit, the next exchange) reads them.
        fence();
    }
}

#endif

} // namespace

stencil_constants make_stencil_constants(const run_parameters& rp) noexcept {
    return {rp.dt, make_exact_divisor(rp.hx), make_exact_divisor(rp.hy)};
}

bool kernel_by_vectors(const stencil_constants& k, std::int32_t width) noexcept {
    return by_vectors(width) && k.by_hx.by_fma && k.by_hy.by_fma;
}

void stencil_row(const stencil_rows& in, const row_output& out, std::int32_t width,
                 const stencil_constants& k, store_policy stores) noexcept {
#if HEAT2D_SIMD
    if (kernel_by_vectors(k, width)) {
        const vector_constants v{broadcast(k.dt), broadcast_divisor(k.by_hx),
                                 broadcast_divisor(k.by_hy), common_range(k.by_hx, k.by_hy)};
        switch (stores.how) {
        case store_policy::kind::plain:
            stencil_vectors<plain_stores>(in, out, width, v, nullptr);
            return;
        case store_policy::kind::prefetching:
            stencil_vectors<prefetching_stores>(in, out, width, v, stores.ahead);
            return;
        case store_policy::kind::streaming:
            stencil_vectors<streaming_stores>(in, out, width, v, stores.ahead);
            return;
        }
    }
#endif
    (void)stores;
    stencil_cells(in.prev, in.centre, in.next, out.row, width, k.dt, k.by_hx.b, k.by_hy.b);
    if (out.notes != nullptr && by_vectors(width)) {
        // Nothing was compared: every vector may have changed.
        std::memset(out.notes, 1, static_cast<std::size_t>(vectors_of(width).any_note) + 1);
    }
}

} // namespace heat2d
