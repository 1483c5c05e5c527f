// The gauges of heat2d-bench, the machine measurements that run on one rank without
// messages: the streaming copy and read, the in-cache figures (the plain step
// on a finite and on a standing field, the group path on the standing
// field), the fused multiply-add loop and the division loop. Times are
// MPI_Wtime seconds, so the measure_ functions need MPI running.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

enum class store_kind { normal, nontemporal };

// Copies every row of `from` into the row of the same index of `to`, which has
// the same shape, with ordinary vector stores or with non-temporal ones
// (followed by a store fence). Rows must be row_alignment-aligned.
void stream_copy(const grid& from, grid& to, store_kind kind) noexcept;

// Reads every row of `first`, then every row of `second`, with vector loads,
// and returns the bitwise or of all the values read, so that no load can be
// dropped. Rows must be row_alignment-aligned.
std::uint64_t stream_read(const grid& first, const grid& second) noexcept;

// The size of a small block on which an in-cache figure is timed.
struct cache_shape {
    std::int32_t nx; // own rows minus one
    std::int32_t ny;
};

// The plain step's block: two grids of 33 x 1024 doubles, about 0.5 MB.
inline constexpr cache_shape step_block{30, 1024};

// The group path's block: 64 own rows of 256 columns, two grids of about
// 270 KB, swept in groups of group_block_depth passes over whole rows, whose
// working rows take about 110 KB more: all of it stays in a core's L2 (512 KB
// at the least on the machines measured). Of the 8 x 64 rows that a group
// makes, the interior sweep makes 440 and the bands 72.
inline constexpr cache_shape group_block{63, 256};
inline constexpr std::int32_t group_block_depth = 8;

// The two fields on which the in-cache figures are timed: the initial field,
// whose values stay finite for the few passes of a batch, and the field that
// the step itself turns it into within about 125 passes and that then stands
// still, NaN inside and the edge values 0.0, as in all but the first passes
// of a full run.
enum class cache_field { finite, standing_nan };

// A small block, brought into the state in which `field` is timed, and the
// next pass number to give it.
struct cache_block {
    rank_block block;
    grid start; // the initial field, to restart a finite batch from
    std::int32_t next_pass = 1;
    bool ready = false; // the standing field stood still within the passes allowed
};

// Builds the block of this rank's role (my_id, p) on a grid of `shape`; for
// the standing field it runs explicit_step until a pass leaves every bit of u as
// it was, at most max_settle_passes passes.
inline constexpr std::int32_t max_settle_passes = 2000;
cache_block make_cache_block(cache_field field, cache_shape shape, std::int32_t my_id,
                             std::int32_t p);

// Puts the initial field back into both grids of a finite block (all rows of
// u, and u_new with the same values, as after a pass), so that a batch starts
// from normal numbers again.
void restart_finite_block(cache_block& block) noexcept;

struct cache_timing {
    double seconds_per_pass = 0.0; // best batch, per pass; NaN when the NaN
                                   // field never stood still
    std::int64_t subnormals = 0;   // subnormal values seen in u after a pass or batch
};

// Times explicit_step, with this rank's my_id and p, on the step's block with
// the given field. A finite batch starts again from the initial field, so that
// the values stay normal numbers (they grow about 800-fold per pass); a NaN
// batch goes on from the standing field, which each pass leaves as it is. u is
// checked for subnormal values after every pass, outside the timed span.
cache_timing measure_cache_step(cache_field field, std::int32_t my_id, std::int32_t p);

// Times the path that heat2d's large blocks take, run_passes in groups of
// group_block_depth over whole rows, on the group path's block with the
// standing field, this rank's role and no neighbours: its exchange makes
// no MPI call, and the ghost rows keep the copies of the outer rows that each
// pass leaves in them.
cache_timing measure_cache_groups(std::int32_t my_id, std::int32_t p);

// Seconds per vector fused multiply-add (FMA) instruction, each rank on its own
// core: several independent chains of FMAs on values held in registers, best
// of many short batches. A build without FMA instructions times a vector
// multiply followed by a vector add and counts them as two operations.
double measure_fma();

// Doubles per vector operation in the FMA loop, and so in the kernel's vector
// code: 8 with AVX-512, 4 with AVX2, 2 for SSE2 (the portable x86-64 build,
// whose stencil the compiler vectorises), 1 elsewhere.
int vector_width() noexcept;

// Seconds per double of independent divisions of normal values by 1e-4 in a
// loop the compiler vectorises, best of many short batches.
double measure_division();

// Number of subnormal values in rows 0 to rows - 1 of g.
std::int64_t count_subnormals(const grid& g) noexcept;

} // namespace heat2d
