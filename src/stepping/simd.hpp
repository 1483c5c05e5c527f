// A thin layer over the host's vector instructions, chosen at compile time:
// AVX-512 (8 doubles), AVX2 with FMA (4 doubles), or none. Every operation is
// one IEEE double operation per lane, rounded as its scalar counterpart; the
// only fused operations are the explicit fma/fnma that the exact division uses.
#pragma once

#include <cstdint>

// HEAT2D_SIMD is 1 when the layer below has vector types; code that uses
// them is compiled only then.
#if defined(__AVX512F__) || (defined(__AVX2__) && defined(__FMA__))
#define HEAT2D_SIMD 1
#include <immintrin.h>
#else
#define HEAT2D_SIMD 0
#endif

namespace heat2d::simd {

#if defined(__AVX512F__)

inline constexpr bool available = true;
inline constexpr int width = 8;
using vec = __m512d;
using mask = __mmask8;

inline vec load(const double* p) noexcept {
    return _mm512_loadu_pd(p);
}
inline void store(double* p, vec v) noexcept {
    _mm512_storeu_pd(p, v);
}
// p must be 64-byte aligned.
inline void stream(double* p, vec v) noexcept {
    _mm512_stream_pd(p, v);
}
// Lanes 1 to 7 only; p[0] is neither read nor written.
inline void store_but_first(double* p, vec v) noexcept {
    _mm512_mask_storeu_pd(p, 0xfe, v);
}
// Lane 0 of `first`, the other lanes of v.
inline vec with_first_of(vec v, vec first) noexcept {
    return _mm512_mask_blend_pd(0x01, v, first);
}
// Lane k takes lane k - 1 of v (lane 0 takes lane 7): the left neighbours
// of a vector's columns, but for the first one.
inline vec shift_up(vec v) noexcept {
    return _mm512_mask_permutexvar_pd(v, 0xfe, _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 7), v);
}
inline vec broadcast(double x) noexcept {
    return _mm512_set1_pd(x);
}
inline vec add(vec a, vec b) noexcept {
    return _mm512_add_pd(a, b);
}
inline vec sub(vec a, vec b) noexcept {
    return _mm512_sub_pd(a, b);
}
inline vec mul(vec a, vec b) noexcept {
    return _mm512_mul_pd(a, b);
}
inline vec div(vec a, vec b) noexcept {
    return _mm512_div_pd(a, b);
}
// a * b + c and c - a * b, each with a single rounding.
inline vec fma(vec a, vec b, vec c) noexcept {
    return _mm512_fmadd_pd(a, b, c);
}
inline vec fnma(vec a, vec b, vec c) noexcept {
    return _mm512_fnmadd_pd(a, b, c);
}

// Lanes whose magnitude's bit pattern lies in [lo, hi]. Magnitudes compare
// like their bit patterns read as integers, infinities and NaNs above all
// finite values.
inline mask magnitude_in(vec a, std::int64_t lo, std::int64_t hi) noexcept {
    const __m512i bits =
        _mm512_and_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(0x7fffffffffffffff));
    return _mm512_cmpge_epi64_mask(bits, _mm512_set1_epi64(lo)) &
           _mm512_cmple_epi64_mask(bits, _mm512_set1_epi64(hi));
}
// True when every lane of both a and b has a magnitude in [lo, hi] (0 < lo
// <= hi finite; a NaN is in no range).
inline bool all_magnitudes_in(vec a, vec b, vec lo, vec hi) noexcept {
#if defined(__AVX512DQ__)
    // The smaller and the larger magnitude of each pair of lanes, a NaN if
    // either is one: two range operations, which run beside the
    // multipliers, and two comparisons instead of four.
    const vec smaller = _mm512_range_pd(a, b, 0x0a);
    const vec larger = _mm512_range_pd(a, b, 0x0b);
    return (_mm512_cmp_pd_mask(smaller, lo, _CMP_GE_OQ) &
            _mm512_cmp_pd_mask(larger, hi, _CMP_LE_OQ)) == 0xff;
#else
    // Without DQ there is no floating-point AND: clear the sign bits as
    // integers.
    const __m512i abs_mask = _mm512_set1_epi64(0x7fffffffffffffff);
    const vec ma = _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(a), abs_mask));
    const vec mb = _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(b), abs_mask));
    return (_mm512_cmp_pd_mask(ma, lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(ma, hi, _CMP_LE_OQ) &
            _mm512_cmp_pd_mask(mb, lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(mb, hi, _CMP_LE_OQ)) ==
           0xff;
#endif
}
// True when every lane of both a and b holds +-inf or a NaN, that is has all
// exponent bits set: exactly when the AND of the two bit patterns has them
// all set. One classification (or comparison) for both.
inline bool all_inf_or_nan(vec a, vec b) noexcept {
    const __m512i common = _mm512_and_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b));
#if defined(__AVX512DQ__)
    return _mm512_fpclass_pd_mask(_mm512_castsi512_pd(common), 0x01 | 0x08 | 0x10 | 0x80) == 0xff;
#else
    const __m512i exponent = _mm512_set1_epi64(0x7ff0000000000000);
    return _mm512_cmpeq_epi64_mask(_mm512_and_si512(common, exponent), exponent) == 0xff;
#endif
}
// Lanes that hold +-0, +-inf or a NaN.
inline mask zero_inf_or_nan(vec a) noexcept {
#if defined(__AVX512DQ__)
    // One classification instead of two range tests: QNaN, +0, -0, +inf,
    // -inf and SNaN.
    return _mm512_fpclass_pd_mask(a, 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x80);
#else
    return magnitude_in(a, 0, 0) | magnitude_in(a, 0x7ff0000000000000, 0x7fffffffffffffff);
#endif
}
inline bool all(mask m) noexcept {
    return m == 0xff;
}
inline bool any(mask m) noexcept {
    return m != 0;
}
inline mask either(mask a, mask b) noexcept {
    return a | b;
}
inline mask both(mask a, mask b) noexcept {
    return a & b;
}
inline mask neither(mask a, mask b) noexcept {
    return static_cast<mask>(~(a | b));
}
// Lanes of `yes` where m is set, of `no` elsewhere.
inline vec select(mask m, vec yes, vec no) noexcept {
    return _mm512_mask_blend_pd(m, no, yes);
}
// True when every lane of a has the bit pattern of the same lane of b (so a
// NaN matches the identical NaN, and -0.0 does not match 0.0).
inline bool same_bits(vec a, vec b) noexcept {
    return _mm512_cmpneq_epi64_mask(_mm512_castpd_si512(a), _mm512_castpd_si512(b)) == 0;
}
// The bitwise or of the two bit patterns, lane by lane.
inline vec bit_or(vec a, vec b) noexcept {
    return _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}
inline void fence() noexcept {
    _mm_sfence();
}

#elif defined(__AVX2__) && defined(__FMA__)

inline constexpr bool available = true;
inline constexpr int width = 4;
using vec = __m256d;
using mask = __m256d; // all-ones lanes where set

inline vec load(const double* p) noexcept {
    return _mm256_loadu_pd(p);
}
inline void store(double* p, vec v) noexcept {
    _mm256_storeu_pd(p, v);
}
inline void stream(double* p, vec v) noexcept {
    _mm256_stream_pd(p, v);
}
inline void store_but_first(double* p, vec v) noexcept {
    _mm256_maskstore_pd(p, _mm256_set_epi64x(-1, -1, -1, 0), v);
}
inline vec with_first_of(vec v, vec first) noexcept {
    return _mm256_blend_pd(v, first, 0x1);
}
inline vec shift_up(vec v) noexcept {
    return _mm256_permute4x64_pd(v, _MM_SHUFFLE(2, 1, 0, 3));
}
inline vec broadcast(double x) noexcept {
    return _mm256_set1_pd(x);
}
inline vec add(vec a, vec b) noexcept {
    return _mm256_add_pd(a, b);
}
inline vec sub(vec a, vec b) noexcept {
    return _mm256_sub_pd(a, b);
}
inline vec mul(vec a, vec b) noexcept {
    return _mm256_mul_pd(a, b);
}
inline vec div(vec a, vec b) noexcept {
    return _mm256_div_pd(a, b);
}
inline vec fma(vec a, vec b, vec c) noexcept {
    return _mm256_fmadd_pd(a, b, c);
}
inline vec fnma(vec a, vec b, vec c) noexcept {
    return _mm256_fnmadd_pd(a, b, c);
}

inline mask magnitude_in(vec a, std::int64_t lo, std::int64_t hi) noexcept {
    const __m256i bits =
        _mm256_and_si256(_mm256_castpd_si256(a), _mm256_set1_epi64x(0x7fffffffffffffff));
    // Magnitude bit patterns are non-negative as signed integers.
    const __m256i below = _mm256_cmpgt_epi64(_mm256_set1_epi64x(lo), bits);
    const __m256i above = _mm256_cmpgt_epi64(bits, _mm256_set1_epi64x(hi));
    return _mm256_castsi256_pd(
        _mm256_andnot_si256(_mm256_or_si256(below, above), _mm256_set1_epi64x(-1)));
}
inline bool all_magnitudes_in(vec a, vec b, vec lo, vec hi) noexcept {
    const vec abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const vec ma = _mm256_and_pd(a, abs_mask);
    const vec mb = _mm256_and_pd(b, abs_mask);
    const vec in = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(ma, lo, _CMP_GE_OQ), _mm256_cmp_pd(ma, hi, _CMP_LE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(mb, lo, _CMP_GE_OQ), _mm256_cmp_pd(mb, hi, _CMP_LE_OQ)));
    return _mm256_movemask_pd(in) == 0xf;
}
inline bool all_inf_or_nan(vec a, vec b) noexcept {
    // testc is true when no exponent bit is clear in the AND, in any lane:
    // one AND and one test instead of two ANDs, a compare and a movemask.
    const __m256i common = _mm256_and_si256(_mm256_castpd_si256(a), _mm256_castpd_si256(b));
    return _mm256_testc_si256(common, _mm256_set1_epi64x(0x7ff0000000000000)) != 0;
}
inline mask zero_inf_or_nan(vec a) noexcept {
    return _mm256_or_pd(magnitude_in(a, 0, 0),
                        magnitude_in(a, 0x7ff0000000000000, 0x7fffffffffffffff));
}
inline bool all(mask m) noexcept {
    return _mm256_movemask_pd(m) == 0xf;
}
inline bool any(mask m) noexcept {
    return _mm256_movemask_pd(m) != 0;
}
inline mask either(mask a, mask b) noexcept {
    return _mm256_or_pd(a, b);
}
inline mask both(mask a, mask b) noexcept {
    return _mm256_and_pd(a, b);
}
inline mask neither(mask a, mask b) noexcept {
    return _mm256_andnot_pd(_mm256_or_pd(a, b), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
}
inline vec select(mask m, vec yes, vec no) noexcept {
    return _mm256_blendv_pd(no, yes, m);
}
inline bool same_bits(vec a, vec b) noexcept {
    const __m256i differ = _mm256_xor_si256(_mm256_castpd_si256(a), _mm256_castpd_si256(b));
    return _mm256_testz_si256(differ, differ) != 0;
}
inline vec bit_or(vec a, vec b) noexcept {
    return _mm256_or_pd(a, b);
}
inline void fence() noexcept {
    _mm_sfence();
}

#else

inline constexpr bool available = false;
inline constexpr int width = 1;

#endif

} // namespace heat2d::simd
