// heat2d-bench's figures: the raw measurements of one run, in one place, and
// the record they make, one table of every figure (bench_table.hpp), each
// derived once. Nothing here measures or talks to MPI, so all of it can be
// checked alone.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bench/bench_sample.hpp"
#include "bench/bench_table.hpp"
#include "common/machine_info.hpp"

namespace heat2d {

// One rank's timed passes, from the clock readings at the points of the pass
// schedule: a pass is its row exchange and its step, which in a group that
// sweeps the block's interior are its bands and an even share of the
// group's interior sweep (the share counts as step time).
struct rank_timing {
    double pass_median = 0.0;    // median over the passes
    double pass_max = 0.0;       // the longest pass
    double pass_total = 0.0;     // all passes: the rank's timed span
    double step_median = 0.0;    // median of the step alone
    double exchange_total = 0.0; // all its time in the row exchange
    // Medians over the passes of the step's two parts and of the exchange
    // (medians: they need not add up to the step's).
    double interior_median = 0.0;
    double bands_median = 0.0;
    double exchange_median = 0.0;
    pass_sample sample = {};
};

// Everything one rank measured, sent as it is to rank 0 (every rank runs the
// same program, so the bytes mean the same there). Seconds per pass of the
// in-cache blocks are the best batch's, NaN where a NaN block never stood
// still.
struct rank_measurements {
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();

    rank_timing timing;
    // Setting up its block: its grids and initial field.
    double setup_seconds = 0.0;
    // Its timed passes left every bit of its u as they found it.
    bool field_standing = false;
    // In cache, with every rank at work: the plain step on the finite and on
    // the standing field, and the group path on the standing field; the
    // plain step on the standing field once more with this rank alone at work.
    double cache_step_finite = none;
    double cache_step_nan = none;
    double cache_group_nan = none;
    double cache_step_alone = none;
    // Best seconds per vector FMA and per double division.
    double fma_seconds = none;
    double divide_seconds = none;
    // Subnormal values seen in its in-cache blocks' fields.
    std::int64_t cache_subnormals = 0;
};

// What one run measured, gathered on rank 0.
struct bench_measurements {
    std::int32_t ranks = 0;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t passes = 0;        // timed passes
    std::int32_t warmup_passes = 0; // untimed passes before them
    // The --seconds that the timed passes were to take, NaN when --passes
    // (or its default) gave their count.
    double sample_target_seconds = std::numeric_limits<double>::quiet_NaN();
    // Passes per group (1: plain passes) and the columns per panel of a
    // group's interior sweep (0: whole rows, and always 0 for plain passes).
    std::int32_t group_depth = 1;
    std::int32_t panel_columns = 0;
    std::int32_t full_run_passes = 0;

    // Per rank, in rank order.
    std::vector<rank_measurements> rank;

    // Streaming read: bytes read by all ranks in one read of both grids, and
    // the best (shortest) time of the slowest rank of memory_repeats.
    double read_bytes = 0.0;
    double read_seconds = 0.0;
    // Streaming copy: bytes read plus bytes written by all ranks in one copy,
    // and the best (shortest) time of the slowest rank for each kind of store.
    double copy_bytes = 0.0;
    double copy_seconds_normal = 0.0;
    double copy_seconds_nontemporal = 0.0;

    // The in-cache blocks: the plain step's (cache_nx + 1 own rows of
    // cache_ny columns), and the group path's block and depth; the doubles
    // per vector of the build.
    std::int32_t cache_nx = 0;
    std::int32_t cache_ny = 0;
    std::int32_t group_cache_nx = 0;
    std::int32_t group_cache_ny = 0;
    std::int32_t group_cache_depth = 0;
    std::int32_t vector_width = 0;

    // Rank 0's host: the job's ranks on it; over the span of the load (the
    // timed passes, and at least load_ticks_per_core ticks of the system's
    // clock per core), the CPU time that other processes took there and the
    // steal time of its virtual cores, in cores (NaN where the host does not
    // say), and that span; the clock's tick.
    std::int32_t host_ranks = 0;
    double other_cpu_cores = std::numeric_limits<double>::quiet_NaN();
    double steal_cores = std::numeric_limits<double>::quiet_NaN();
    double load_seconds = 0.0;
    double clock_tick_seconds = 0.01;
};

// The repeats of the streaming read and of each copy, the best of which is
// taken.
inline constexpr int memory_repeats = 5;

// The other processes' CPU use beyond the free cores that counts as a busy
// machine, and the steal time that counts as the host taking cores: the
// system's own daemons and the launcher take a few per cent of a core at
// the most.
inline constexpr double busy_margin_cores = 0.5;

// The host's count of CPU time moves in whole ticks of each core, so over a
// span of n ticks it is right to within about cores / n cores. The load is
// read over at least this many ticks per core, to within half a core, the
// busy margin.
inline constexpr double load_ticks_per_core = 2.0;

// A sample of passes shorter than this many ticks of the system's clock
// (the slices in which the system shares a core among its processes)
// cannot show how other work shares the cores, and is too short to trust;
// so is one of fewer passes than a group.
inline constexpr double sample_min_ticks = 10.0;

// Bytes that one cell update has to move at the least while its value
// changes: read u, write u_new, write u. The copy floor and the effective
// bandwidth count these.
inline constexpr double bytes_per_cell = 24.0;

// Bytes that a pass over a field that stands still has to move per cell: it
// reads u; nothing needs writing where the new bits equal the old ones. The
// read floor counts these.
inline constexpr double standing_bytes_per_cell = 8.0;

// The fewest vector operations the native row kernel makes per vector of cells,
// the arithmetic floor's count. Per vector of cells:
//   the five-point sums and differences: two adds (up + down, left + right),
//   one multiply (2c), two subtracts (each sum - 2c), two multiplies by dt: 7;
//   the four divisions by hx, hx, hy, hy, each as one multiply by the
//   reciprocal and two fused corrections (residual, then quotient): 12;
//   the two final adds (x term + c, then + y term): 2.
// That is 21; loads, stores, the classification of zeros, infinities and NaN,
// the range test and the compare of the commit come on top. Per cell it is
// 21 / the vector width of the build.
inline constexpr double kernel_vector_ops = 21.0;

// The record's schema: its number changes whenever a key is added, removed
// or changes its meaning (docs/bench.md lists them).
inline constexpr std::int64_t record_schema = 7;

// The record of a run: what it was (the machine, the build, the grid and the
// passes), then its figures, in the order and under the keys of the JSON
// record (docs/bench.md).
figure_table make_record(const machine_info& info, const bench_measurements& m);

} // namespace heat2d
