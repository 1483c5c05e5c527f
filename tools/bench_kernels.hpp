// The machine measurements of heat2d-bench that run on one rank without
// messages: the streaming copy, the in-cache kernel and the division loop.
// Times are MPI_Wtime seconds, so MPI must be running.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"

namespace heat2d {

enum class store_kind { normal, nontemporal };

// Copies every row of `from` into the row of the same index of `to`, which has
// the same shape, with ordinary vector stores or with non-temporal ones
// (followed by a store fence). Rows must be row_alignment-aligned.
void stream_copy(const grid& from, grid& to, store_kind kind) noexcept;

// The non-temporal store instruction this build uses, e.g. "_mm256_stream_pd",
// or a note that there is none.
const char* nontemporal_store_name() noexcept;

// The small block on which the in-cache kernel is timed: two grids of
// (cache_nx + 3) x cache_ny doubles, about 0.5 MB, which fit in L2.
inline constexpr std::int32_t cache_nx = 30;
inline constexpr std::int32_t cache_ny = 1024;

struct cache_kernel_result {
    double seconds_per_pass = 0.0; // best batch, per call of explicit_step
    std::int64_t subnormals = 0;   // subnormal values seen in u after any pass
};

// Times explicit_step, with this rank's my_id and p, on the small block. Each
// batch starts again from the initial field, so that the values stay normal
// numbers (they grow about 800-fold per pass); u is checked for subnormal
// values after every pass, outside the timed span.
cache_kernel_result measure_cache_kernel(std::int32_t my_id, std::int32_t p);

// Seconds per double of independent divisions of normal values by 1e-4 in a
// loop the compiler vectorises, best of many short batches.
double measure_division();

// Number of subnormal values in rows 0 to rows - 1 of g.
std::int64_t count_subnormals(const grid& g) noexcept;

} // namespace heat2d
