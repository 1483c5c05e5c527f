// heat2d-bench's single-rank machine measurements: streaming copy and read,
// in-cache kernel on both fields, FMA and division throughput.
#include "bench_kernels.hpp"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "digest.hpp"
#include "problem/allocation.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"
#include "stepping/simd.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace heat2d {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Tells the compiler that the memory behind p may be read and written here,
// so that a repeated loop over it is not folded into one.
inline void clobber(const void* p) noexcept {
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// One row: whole vectors with the chosen store, then the tail with plain
// stores. Both kinds read with the same aligned loads, so they differ only in
// how the stores reach memory: ordinary stores first read each destination
// line into the cache, non-temporal ones write whole lines past it.
void copy_row(const double* __restrict src, double* __restrict dst, std::int32_t n,
              store_kind kind) noexcept {
    std::int32_t j = 0;
#if defined(__AVX512F__)
    if (kind == store_kind::nontemporal) {
        for (; j + 8 <= n; j += 8) {
            _mm512_stream_pd(dst + j, _mm512_load_pd(src + j));
        }
    } else {
        for (; j + 8 <= n; j += 8) {
            _mm512_store_pd(dst + j, _mm512_load_pd(src + j));
        }
    }
#elif defined(__AVX__)
    if (kind == store_kind::nontemporal) {
        for (; j + 4 <= n; j += 4) {
            _mm256_stream_pd(dst + j, _mm256_load_pd(src + j));
        }
    } else {
        for (; j + 4 <= n; j += 4) {
            _mm256_store_pd(dst + j, _mm256_load_pd(src + j));
        }
    }
#elif defined(__SSE2__)
    if (kind == store_kind::nontemporal) {
        for (; j + 2 <= n; j += 2) {
            _mm_stream_pd(dst + j, _mm_load_pd(src + j));
        }
    } else {
        for (; j + 2 <= n; j += 2) {
            _mm_store_pd(dst + j, _mm_load_pd(src + j));
        }
    }
#else
    (void)kind;
#endif
    for (; j < n; ++j) {
        dst[j] = src[j];
    }
}

// The bitwise or of one row's values. Four accumulators, so that the loop
// waits on the loads and not on the latency of the or; whole vectors with
// aligned loads, then the tail one value at a time.
std::uint64_t or_row(const double* __restrict src, std::int32_t n) noexcept {
    std::int32_t j = 0;
    std::uint64_t bits = 0;
#if defined(__AVX512F__)
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    for (; j + 32 <= n; j += 32) {
        a0 = _mm512_or_si512(a0, _mm512_load_si512(src + j));
        a1 = _mm512_or_si512(a1, _mm512_load_si512(src + j + 8));
        a2 = _mm512_or_si512(a2, _mm512_load_si512(src + j + 16));
        a3 = _mm512_or_si512(a3, _mm512_load_si512(src + j + 24));
    }
    for (; j + 8 <= n; j += 8) {
        a0 = _mm512_or_si512(a0, _mm512_load_si512(src + j));
    }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_or_si512(_mm512_or_si512(a0, a1), _mm512_or_si512(a2, a3)));
    for (const std::uint64_t lane : lanes) {
        bits |= lane;
    }
#elif defined(__AVX__)
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (; j + 16 <= n; j += 16) {
        a0 = _mm256_or_pd(a0, _mm256_load_pd(src + j));
        a1 = _mm256_or_pd(a1, _mm256_load_pd(src + j + 4));
        a2 = _mm256_or_pd(a2, _mm256_load_pd(src + j + 8));
        a3 = _mm256_or_pd(a3, _mm256_load_pd(src + j + 12));
    }
    for (; j + 4 <= n; j += 4) {
        a0 = _mm256_or_pd(a0, _mm256_load_pd(src + j));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_pd(reinterpret_cast<double*>(lanes),
                    _mm256_or_pd(_mm256_or_pd(a0, a1), _mm256_or_pd(a2, a3)));
    for (const std::uint64_t lane : lanes) {
        bits |= lane;
    }
#elif defined(__SSE2__)
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (; j + 8 <= n; j += 8) {
        a0 = _mm_or_pd(a0, _mm_load_pd(src + j));
        a1 = _mm_or_pd(a1, _mm_load_pd(src + j + 2));
        a2 = _mm_or_pd(a2, _mm_load_pd(src + j + 4));
        a3 = _mm_or_pd(a3, _mm_load_pd(src + j + 6));
    }
    for (; j + 2 <= n; j += 2) {
        a0 = _mm_or_pd(a0, _mm_load_pd(src + j));
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_pd(reinterpret_cast<double*>(lanes), _mm_or_pd(_mm_or_pd(a0, a1), _mm_or_pd(a2, a3)));
    bits = lanes[0] | lanes[1];
#endif
    for (; j < n; ++j) {
        std::uint64_t v = 0;
        std::memcpy(&v, src + j, sizeof v);
        bits |= v;
    }
    return bits;
}

} // namespace

void stream_copy(const grid& from, grid& to, store_kind kind) noexcept {
    for (std::int32_t i = 0; i < from.rows; ++i) {
        copy_row(from[i], to[i], from.cols, kind);
    }
#if defined(__SSE2__)
    // Non-temporal stores are weakly ordered; the fence makes them complete
    // before the clock is read.
    if (kind == store_kind::nontemporal) {
        _mm_sfence();
    }
#endif
    clobber(to.row);
}

std::uint64_t stream_read(const grid& first, const grid& second) noexcept {
    std::uint64_t bits = 0;
    for (const grid* g : {&first, &second}) {
        for (std::int32_t i = 0; i < g->rows; ++i) {
            bits |= or_row((*g)[i], g->cols);
        }
    }
    return bits;
}

const char* nontemporal_store_name() noexcept {
#if defined(__AVX512F__)
    return "_mm512_stream_pd";
#elif defined(__AVX__)
    return "_mm256_stream_pd";
#elif defined(__SSE2__)
    return "_mm_stream_pd";
#else
    return "no non-temporal store on this target, ordinary stores";
#endif
}

std::int64_t count_subnormals(const grid& g) noexcept {
    std::int64_t n = 0;
    for (std::int32_t i = 0; i < g.rows; ++i) {
        const double* row = g[i];
        for (std::int32_t j = 0; j < g.cols; ++j) {
            n += std::fpclassify(row[j]) == FP_SUBNORMAL ? 1 : 0;
        }
    }
    return n;
}

cache_block make_cache_block(cache_field field, std::int32_t my_id, std::int32_t p) {
    run_parameters rp = make_run_parameters(p);
    rp.nx = cache_nx;
    rp.ny = cache_ny;
    cache_block block{rank_block(rp, my_id, p), make_grid(rp.nx + 3, rp.ny)};
    const grid& u = block.block.grids().u;
    const std::size_t row_bytes = static_cast<std::size_t>(rp.ny) * sizeof(double);
    for (std::int32_t i = 0; i < u.rows; ++i) {
        std::memcpy(block.start[i], u[i], row_bytes);
    }
    if (field == cache_field::finite) {
        restart_finite_block(block);
        block.ready = true;
        return block;
    }
    // The block has no neighbours, so its ghost rows keep the refresh's copies
    // of its edge rows: the values still overflow within about 125 passes, as
    // on the full grid, and the field then stands still.
    std::uint64_t before = grid_digest(u);
    while (block.next_pass <= max_settle_passes) {
        explicit_step(block.block, block.next_pass++);
        const std::uint64_t after = grid_digest(u);
        if (after == before) {
            block.ready = true;
            break;
        }
        before = after;
    }
    return block;
}

void restart_finite_block(cache_block& block) noexcept {
    // The copies write both grids behind the step's back: the writer
    // withdraws the block's claim that u_new mirrors u.
    const level_writer w(block.block);
    const std::size_t row_bytes = static_cast<std::size_t>(block.block.columns()) * sizeof(double);
    for (std::int32_t i = 0; i < block.start.rows; ++i) {
        std::memcpy(w.u(i), block.start[i], row_bytes);
        std::memcpy(w.u_new(i), block.start[i], row_bytes);
    }
    block.next_pass = 1;
}

cache_kernel_result measure_cache_kernel(cache_field field, std::int32_t my_id, std::int32_t p) {
    // 10 passes grow the finite field by at most about 800^10, far from
    // overflow. Batches of about a millisecond, many of them: the best one is
    // likely to have run without page faults and without sharing its core,
    // even on a busy machine.
    constexpr int batches = 31;
    constexpr std::int32_t passes_per_batch = 10;

    cache_block block = make_cache_block(field, my_id, p);
    cache_kernel_result result;
    if (!block.ready) {
        result.seconds_per_pass = std::numeric_limits<double>::quiet_NaN();
        return result;
    }
    const std::uint64_t standing = grid_digest(block.block.grids().u);
    result.seconds_per_pass = infinity;
    for (int b = 0; b < batches; ++b) {
        if (field == cache_field::finite) {
            restart_finite_block(block);
        }
        double seconds = 0.0;
        for (std::int32_t k = 0; k < passes_per_batch; ++k) {
            const double t0 = MPI_Wtime();
            explicit_step(block.block, block.next_pass++);
            const double t1 = MPI_Wtime();
            seconds += t1 - t0;
            result.subnormals += count_subnormals(block.block.grids().u);
        }
        result.seconds_per_pass = std::min(result.seconds_per_pass, seconds / passes_per_batch);
    }
    // A NaN field that moved after all was not the standing field.
    if (field == cache_field::standing_nan && grid_digest(block.block.grids().u) != standing) {
        result.seconds_per_pass = std::numeric_limits<double>::quiet_NaN();
    }
    return result;
}

int vector_width() noexcept {
#if HEAT2D_SIMD
    return simd::width;
#elif defined(__SSE2__)
    return 2;
#else
    return 1;
#endif
}

double measure_fma() {
    // Enough independent chains to cover the latency of an FMA (4 to 5
    // cycles) on two FMA units, few enough to stay in the 16 vector registers
    // of AVX2 with the two operands; x -> x * a + b with a = b = 0.5 keeps
    // every value a normal number near 1.
    constexpr int chains = 12;
    constexpr int steps = 1 << 14; // about 200,000 operations per batch
    constexpr int batches = 31;
    volatile double source = 0.5;
    const double half = source;
    double checksum = 0.0;
    double best = infinity;
#if HEAT2D_SIMD
    using simd::vec;
    const vec a = simd::broadcast(half);
    const vec b = simd::broadcast(half);
    constexpr int ops_per_step = 1;
#elif defined(__SSE2__)
    using vec = __m128d;
    const vec a = _mm_set1_pd(half);
    const vec b = _mm_set1_pd(half);
    constexpr int ops_per_step = 2;
#else
    using vec = double;
    const vec a = half;
    const vec b = half;
    constexpr int ops_per_step = 2;
#endif
    for (int batch = 0; batch < batches; ++batch) {
        vec x[chains];
        for (int c = 0; c < chains; ++c) {
#if HEAT2D_SIMD
            x[c] = simd::broadcast(1.0 + c * half);
#elif defined(__SSE2__)
            x[c] = _mm_set1_pd(1.0 + c * half);
#else
            x[c] = 1.0 + c * half;
#endif
        }
        const double t0 = MPI_Wtime();
        for (int s = 0; s < steps; ++s) {
            // Unrolled, so that every chain lives in a register.
#pragma GCC unroll 12
            for (int c = 0; c < chains; ++c) {
#if HEAT2D_SIMD
                x[c] = simd::fma(x[c], a, b);
#elif defined(__SSE2__)
                x[c] = _mm_add_pd(_mm_mul_pd(x[c], a), b);
#else
                x[c] = x[c] * a + b;
#endif
            }
        }
        const double t1 = MPI_Wtime();
        best = std::min(best, t1 - t0);
        alignas(64) double lanes[8] = {};
        for (int c = 0; c < chains; ++c) {
            std::memcpy(lanes, &x[c], sizeof x[c]);
            checksum += lanes[0];
        }
    }
    // The results are used, so no compiler may drop the chains.
    volatile double sink = checksum;
    (void)sink;
    return best / (static_cast<double>(steps) * chains * ops_per_step);
}

double measure_division() {
    // 2 x 8 KB stay in L1, so only the divider sets the pace.
    constexpr std::int32_t n = 1024;
    // About a million divisions per batch, about a millisecond; the best of
    // many batches, for the same reason as above.
    constexpr int repeats = 1024;
    constexpr int batches = 31;

    double_array in = allocate_doubles(n);
    double_array out = allocate_doubles(n);
    for (std::int32_t j = 0; j < n; ++j) {
        in[j] = 1.0 + static_cast<double>(j) / n; // normal values in [1, 2)
    }
    // Read at run time, as the kernel reads hx, so that the division by a
    // known constant is not specialised.
    volatile double divisor_source = 1e-4;
    const double divisor = divisor_source;

    const double* __restrict a = in.get();
    double* __restrict q = out.get();
    double best = infinity;
    double checksum = 0.0;
    for (int b = 0; b < batches; ++b) {
        const double t0 = MPI_Wtime();
        for (int r = 0; r < repeats; ++r) {
            for (std::int32_t j = 0; j < n; ++j) {
                q[j] = a[j] / divisor;
            }
            clobber(q);
            clobber(a);
        }
        const double t1 = MPI_Wtime();
        best = std::min(best, t1 - t0);
        checksum += q[n - 1];
    }
    // The quotients are used, so no compiler may drop their computation.
    volatile double sink = checksum;
    (void)sink;
    return best / (static_cast<double>(n) * repeats);
}

} // namespace heat2d
