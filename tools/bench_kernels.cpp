// heat2d-bench's single-rank machine measurements: streaming copy, in-cache
// kernel, division throughput.
#include "bench_kernels.hpp"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "problem/allocation.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"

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

cache_kernel_result measure_cache_kernel(std::int32_t my_id, std::int32_t p) {
    // 10 passes grow the field by at most about 800^10, far from overflow.
    // Batches of about a millisecond, many of them: the best one is likely to
    // have run without page faults and without sharing its core, even on a
    // busy machine.
    constexpr int batches = 31;
    constexpr std::int32_t passes_per_batch = 10;

    run_parameters rp = make_run_parameters(p);
    rp.nx = cache_nx;
    rp.ny = cache_ny;
    local_grid lg = make_local_grid(rp, my_id);
    grid start = make_grid(lg.u.rows, lg.u.cols);
    const std::size_t row_bytes = static_cast<std::size_t>(rp.ny) * sizeof(double);
    for (std::int32_t i = 0; i < lg.u.rows; ++i) {
        std::memcpy(start[i], lg.u[i], row_bytes);
    }

    cache_kernel_result result;
    result.seconds_per_pass = infinity;
    for (int b = 0; b < batches; ++b) {
        for (std::int32_t i = 0; i < lg.u.rows; ++i) {
            std::memcpy(lg.u[i], start[i], row_bytes);
        }
        own_rows_written(lg);
        double seconds = 0.0;
        for (std::int32_t m = 1; m <= passes_per_batch; ++m) {
            const double t0 = MPI_Wtime();
            explicit_step(lg, rp, my_id, p, m);
            const double t1 = MPI_Wtime();
            seconds += t1 - t0;
            result.subnormals += count_subnormals(lg.u);
        }
        result.seconds_per_pass = std::min(result.seconds_per_pass, seconds / passes_per_batch);
    }
    return result;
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
