// heat2d-bench's single-rank machine measurements: streaming copy and read,
// the in-cache figures, FMA and division throughput. Vector code goes through
// the step's own layer (stepping/simd.hpp); a build without it has plain
// loops, which the compiler vectorises as it can.
#include "bench/bench_gauges.hpp"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/digest.hpp"
#include "groups/group_shape.hpp"
#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "problem/allocation.hpp"
#include "problem/level_writer.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"
#include "stepping/simd.hpp"

namespace heat2d {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_time = std::numeric_limits<double>::quiet_NaN();

// Tells the compiler that the memory behind p may be read and written here,
// so that a repeated loop over it is not folded into one.
inline void clobber(const void* p) noexcept {
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

std::uint64_t bits_of(double x) noexcept {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// One row: whole vectors with the chosen store, then the tail with plain
// stores. Both kinds read with the same loads, so they differ only in how the
// stores reach memory: ordinary stores first read each destination line into
// the cache, non-temporal ones write whole lines past it.
void copy_row(const double* __restrict src, double* __restrict dst, std::int32_t n,
              store_kind kind) noexcept {
    std::int32_t j = 0;
#if HEAT2D_SIMD
    constexpr std::int32_t w = simd::width;
    if (kind == store_kind::nontemporal) {
        for (; j + w <= n; j += w) {
            simd::stream(dst + j, simd::load(src + j));
        }
    } else {
        for (; j + w <= n; j += w) {
            simd::store(dst + j, simd::load(src + j));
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
// waits on the loads and not on the latency of the or; whole vectors, then
// the tail one value at a time.
std::uint64_t or_row(const double* __restrict src, std::int32_t n) noexcept {
    std::int32_t j = 0;
    std::uint64_t bits = 0;
#if HEAT2D_SIMD
    constexpr std::int32_t w = simd::width;
    simd::vec a0 = simd::broadcast(0.0), a1 = a0, a2 = a0, a3 = a0;
    for (; j + 4 * w <= n; j += 4 * w) {
        a0 = simd::bit_or(a0, simd::load(src + j));
        a1 = simd::bit_or(a1, simd::load(src + j + w));
        a2 = simd::bit_or(a2, simd::load(src + j + 2 * w));
        a3 = simd::bit_or(a3, simd::load(src + j + 3 * w));
    }
    for (; j + w <= n; j += w) {
        a0 = simd::bit_or(a0, simd::load(src + j));
    }
    alignas(64) double lanes[w];
    simd::store(lanes, simd::bit_or(simd::bit_or(a0, a1), simd::bit_or(a2, a3)));
    for (const double lane : lanes) {
        bits |= bits_of(lane);
    }
#endif
    for (; j < n; ++j) {
        bits |= bits_of(src[j]);
    }
    return bits;
}

// What the in-cache group path has in place of neighbours: its exchange
// makes no call, and nothing is watched.
struct no_neighbours {
    void exchange(rank_block&, std::int32_t) noexcept {}
    void reached(schedule_point, std::int32_t) noexcept {}
};

// The vectors of the FMA loop: the layer's, with one fused operation a step;
// without the layer, the compiler's own vectors of vector_width() doubles
// (two with SSE2, as the portable stencil is vectorised), a multiply and an
// add a step.
#if HEAT2D_SIMD
constexpr int fma_width = simd::width;
constexpr int ops_per_fma_step = 1;
using fma_vec = simd::vec;
fma_vec splat(double x) noexcept {
    return simd::broadcast(x);
}
fma_vec fma_step(fma_vec x, fma_vec a, fma_vec b) noexcept {
    return simd::fma(x, a, b);
}
#else
#if defined(__SSE2__)
constexpr int fma_width = 2;
#else
constexpr int fma_width = 1;
#endif
constexpr int ops_per_fma_step = 2;
using fma_vec = double __attribute__((vector_size(fma_width * sizeof(double))));
fma_vec splat(double x) noexcept {
    return fma_vec{} + x;
}
fma_vec fma_step(fma_vec x, fma_vec a, fma_vec b) noexcept {
    return x * a + b;
}
#endif

} // namespace

void stream_copy(const grid& from, grid& to, store_kind kind) noexcept {
    for (std::int32_t i = 0; i < from.rows; ++i) {
        copy_row(from[i], to[i], from.cols, kind);
    }
#if HEAT2D_SIMD
    // Non-temporal stores are weakly ordered; the fence makes them complete
    // before the clock is read.
    if (kind == store_kind::nontemporal) {
        simd::fence();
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

cache_block make_cache_block(cache_field field, cache_shape shape, std::int32_t my_id,
                             std::int32_t p) {
    run_parameters rp = make_run_parameters(p);
    rp.nx = shape.nx;
    rp.ny = shape.ny;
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
    // of its outer rows: the values still overflow within about 125 passes, as
    // on the full grid, and the field then stands still.
    pass_plan plain(block.block, forced_shape(rp, 1));
    std::uint64_t before = grid_digest(u);
    while (block.next_pass <= max_settle_passes) {
        explicit_step(block.block, plain.rules(), plain.notes(), block.next_pass++);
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
    // withdraws the block's mirror.
    const level_writer w(block.block);
    const std::size_t row_bytes = static_cast<std::size_t>(block.block.columns()) * sizeof(double);
    for (std::int32_t i = 0; i < block.start.rows; ++i) {
        std::memcpy(w.u(i), block.start[i], row_bytes);
        std::memcpy(w.u_new(i), block.start[i], row_bytes);
    }
    block.next_pass = 1;
}

cache_timing measure_cache_step(cache_field field, std::int32_t my_id, std::int32_t p) {
    // 10 passes grow the finite field by at most about 800^10, far from
    // overflow. Batches of about a millisecond, many of them: the best one is
    // likely to have run without page faults and without sharing its core,
    // even on a busy machine.
    constexpr int batches = 31;
    constexpr std::int32_t passes_per_batch = 10;

    cache_block block = make_cache_block(field, step_block, my_id, p);
    cache_timing result;
    if (!block.ready) {
        result.seconds_per_pass = not_a_time;
        return result;
    }
    pass_plan plain(block.block, forced_shape(block.block.parameters(), 1));
    const std::uint64_t standing = grid_digest(block.block.grids().u);
    result.seconds_per_pass = infinity;
    for (int b = 0; b < batches; ++b) {
        if (field == cache_field::finite) {
            restart_finite_block(block);
        }
        double seconds = 0.0;
        for (std::int32_t k = 0; k < passes_per_batch; ++k) {
            const double t0 = MPI_Wtime();
            explicit_step(block.block, plain.rules(), plain.notes(), block.next_pass++);
            const double t1 = MPI_Wtime();
            seconds += t1 - t0;
            result.subnormals += count_subnormals(block.block.grids().u);
        }
        result.seconds_per_pass = std::min(result.seconds_per_pass, seconds / passes_per_batch);
    }
    // A field that moved after all was not standing.
    if (field == cache_field::standing_nan && grid_digest(block.block.grids().u) != standing) {
        result.seconds_per_pass = not_a_time;
    }
    return result;
}

cache_timing measure_cache_groups(std::int32_t my_id, std::int32_t p) {
    // Two groups a batch, a few hundred microseconds; the best of many, as
    // for the plain step.
    constexpr int batches = 31;
    constexpr std::int32_t passes_per_batch = 2 * group_block_depth;

    cache_block block = make_cache_block(cache_field::standing_nan, group_block, my_id, p);
    cache_timing result;
    if (!block.ready) {
        result.seconds_per_pass = not_a_time;
        return result;
    }
    rank_block& b = block.block;
    pass_plan plan(b, forced_shape(b.parameters(), group_block_depth, 0));
    no_neighbours hooks;
    const std::uint64_t standing = grid_digest(b.grids().u);
    // One untimed group first, so that every timed one finds the block as
    // the group before it left it.
    std::int32_t m = block.next_pass;
    run_passes(b, plan, m, m + group_block_depth - 1, hooks);
    m += group_block_depth;
    result.seconds_per_pass = infinity;
    for (int batch = 0; batch < batches; ++batch) {
        const double t0 = MPI_Wtime();
        run_passes(b, plan, m, m + passes_per_batch - 1, hooks);
        const double t1 = MPI_Wtime();
        m += passes_per_batch;
        result.seconds_per_pass = std::min(result.seconds_per_pass, (t1 - t0) / passes_per_batch);
        result.subnormals += count_subnormals(b.grids().u);
    }
    if (grid_digest(b.grids().u) != standing) {
        result.seconds_per_pass = not_a_time;
    }
    return result;
}

int vector_width() noexcept {
    return fma_width;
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
    const fma_vec a = splat(half);
    const fma_vec b = splat(half);
    double checksum = 0.0;
    double best = infinity;
    for (int batch = 0; batch < batches; ++batch) {
        fma_vec x[chains];
        for (int c = 0; c < chains; ++c) {
            x[c] = splat(1.0 + c * half);
        }
        const double t0 = MPI_Wtime();
        for (int s = 0; s < steps; ++s) {
            // Unrolled, so that every chain lives in a register.
#pragma GCC unroll 12
            for (int c = 0; c < chains; ++c) {
                x[c] = fma_step(x[c], a, b);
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
    return best / (static_cast<double>(steps) * chains * ops_per_fma_step);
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
