// The explicit five-point update of a rank's own rows.
#include "stepping/stencil_update.hpp"

#include <algorithm>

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

} // namespace

namespace {

// The vector part of a row: columns [begin, end), both multiples of the
// vector width. With Copy each vector also goes to sinks.copy (64-byte
// aligned), with non-temporal stores when Stream; with Commit each vector of
// prev, once read, takes the same columns of sinks.commit (stored only when
// they differ from what it holds). With Mirror, sinks.copy already holds the
// bits of centre, so a vector whose new values have those bits is not stored.
template <bool Copy, bool Stream, bool Commit, bool Mirror>
void stencil_vectors(double* prev, const double* centre, const double* next, double* out,
                     const row_sinks& sinks, std::int32_t begin, std::int32_t end, double dt,
                     const exact_divisor& by_hx, const exact_divisor& by_hy,
                     const double* ahead) noexcept {
#if HEAT2D_SIMD
    using namespace simd;
    const vec two = broadcast(2.0);
    const vec vdt = broadcast(dt);
    const vec bx = broadcast(by_hx.b);
    const vec yx = broadcast(by_hx.y);
    const vec by = broadcast(by_hy.b);
    const vec yy = broadcast(by_hy.y);
    const std::int64_t x_lo = by_hx.lo_bits, x_hi = by_hx.hi_bits;
    const std::int64_t y_lo = by_hy.lo_bits, y_hi = by_hy.hi_bits;
    double* const copy = sinks.copy;
    const double* const commit = sinks.commit;
    for (std::int32_t j = begin; j < end; j += width) {
        _mm_prefetch(reinterpret_cast<const char*>(ahead + j), _MM_HINT_T1);
        const vec c = load(centre + j);
        const vec c2 = mul(two, c);
        const vec above = load(prev + j);
        const vec ax_dt = mul(sub(add(load(next + j), above), c2), vdt);
        if constexpr (Commit) {
            // Column j of prev has had its last reader. Values it already
            // holds are not written again, so that its cache line stays clean
            // and costs no write-back: once the field has turned to NaN it
            // stands still, and then no vector of u changes.
            const vec fresh = load(commit + j);
            if (!same_bits(fresh, above)) {
                store(prev + j, fresh);
            }
        }
        const vec ay_dt = mul(sub(add(load(centre + j + 1), load(centre + j - 1)), c2), vdt);
        vec ax;
        vec ay;
        // One range test covers all four divisions of the finite field; the
        // general path sorts lanes (the overflowed field lands there).
        if (all(both(magnitude_in(ax_dt, x_lo, x_hi), magnitude_in(ay_dt, y_lo, y_hi))))
            [[likely]] {
            ax = divide_twice_in_range(ax_dt, bx, yx);
            ay = divide_twice_in_range(ay_dt, by, yy);
        } else {
            ax = divide_twice(ax_dt, bx, yx, x_lo, x_hi);
            ay = divide_twice(ay_dt, by, yy, y_lo, y_hi);
        }
        const vec result = add(add(ax, c), ay);
        store(out + j, result);
        if constexpr (Copy && Mirror) {
            if (same_bits(result, c)) {
                continue;
            }
        }
        if constexpr (Copy && Stream) {
            simd::stream(copy + j, result);
        } else if constexpr (Copy) {
            simd::store(copy + j, result);
        }
    }
#else
    (void)prev, (void)centre, (void)next, (void)out, (void)sinks, (void)begin, (void)end;
    (void)dt, (void)by_hx, (void)by_hy, (void)ahead;
#endif
}

template <bool Copy, bool Stream, bool Mirror>
void stencil_vectors_commit(bool commit, double* prev, const double* centre, const double* next,
                            double* out, const row_sinks& sinks, std::int32_t begin,
                            std::int32_t end, double dt, const exact_divisor& by_hx,
                            const exact_divisor& by_hy, const double* ahead) noexcept {
    if (commit) {
        stencil_vectors<Copy, Stream, true, Mirror>(prev, centre, next, out, sinks, begin, end, dt,
                                                    by_hx, by_hy, ahead);
    } else {
        stencil_vectors<Copy, Stream, false, Mirror>(prev, centre, next, out, sinks, begin, end, dt,
                                                     by_hx, by_hy, ahead);
    }
}

template <bool Copy, bool Stream>
void stencil_vectors_mirror(bool commit, double* prev, const double* centre, const double* next,
                            double* out, const row_sinks& sinks, std::int32_t begin,
                            std::int32_t end, double dt, const exact_divisor& by_hx,
                            const exact_divisor& by_hy, const double* ahead) noexcept {
    if (sinks.copy_mirrors_centre) {
        stencil_vectors_commit<Copy, Stream, true>(commit, prev, centre, next, out, sinks, begin,
                                                   end, dt, by_hx, by_hy, ahead);
    } else {
        stencil_vectors_commit<Copy, Stream, false>(commit, prev, centre, next, out, sinks, begin,
                                                    end, dt, by_hx, by_hy, ahead);
    }
}

} // namespace

column_span stencil_row_fused(double* prev, const double* centre, const double* next, double* out,
                              const row_sinks& sinks, std::int32_t j_begin, std::int32_t j_end,
                              double dt, const exact_divisor& by_hx, const exact_divisor& by_hy,
                              const double* ahead) noexcept {
    if (!simd::available || !by_hx.by_fma || !by_hy.by_fma) {
        stencil_cells(prev, centre, next, out, j_begin, j_end, dt, by_hx.b, by_hy.b);
        return {j_begin, j_begin};
    }
    // Whole vectors on vector boundaries, so that the copy's stores are
    // aligned; the few columns before and after go one at a time.
    constexpr std::int32_t w = simd::width;
    const std::int32_t begin = std::min((j_begin + w - 1) / w * w, j_end);
    const std::int32_t end = begin + (j_end - begin) / w * w;
    const bool commit = sinks.commit != nullptr;
    stencil_cells(prev, centre, next, out, j_begin, begin, dt, by_hx.b, by_hy.b);
    // The tail reads prev beyond `end`, which the vectors leave alone.
    if (sinks.copy == nullptr) {
        stencil_vectors_commit<false, false, false>(commit, prev, centre, next, out, sinks, begin,
                                                    end, dt, by_hx, by_hy, ahead);
    } else if (sinks.stream) {
        stencil_vectors_mirror<true, true>(commit, prev, centre, next, out, sinks, begin, end, dt,
                                           by_hx, by_hy, ahead);
    } else {
        stencil_vectors_mirror<true, false>(commit, prev, centre, next, out, sinks, begin, end, dt,
                                            by_hx, by_hy, ahead);
    }
    stencil_cells(prev, centre, next, out, end, j_end, dt, by_hx.b, by_hy.b);
    return {begin, end};
}

void stencil_row(const double* prev, const double* centre, const double* next, double* out,
                 std::int32_t j_begin, std::int32_t j_end, double dt, const exact_divisor& by_hx,
                 const exact_divisor& by_hy, const double* ahead) noexcept {
    // Without a commit sink nothing writes to prev.
    stencil_row_fused(const_cast<double*>(prev), centre, next, out, row_sinks{}, j_begin, j_end, dt,
                      by_hx, by_hy, ahead);
}

void stencil_update(local_grid& lg, const run_parameters& rp) noexcept {
    own_rows_written(lg);
    const exact_divisor by_hx = make_exact_divisor(rp.hx);
    const exact_divisor by_hy = make_exact_divisor(rp.hy);
    for (std::int32_t i = 1; i <= rp.nx + 1; ++i) {
        stencil_row(lg.u[i - 1], lg.u[i], lg.u[i + 1], lg.u_new[i], 1, rp.ny - 1, rp.dt, by_hx,
                    by_hy, lg.u[i + 2 <= rp.nx + 2 ? i + 2 : i + 1]);
    }
}

} // namespace heat2d
