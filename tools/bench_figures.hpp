// heat2d-bench's figures: what the measurements of one run are turned into,
// and how they are printed (the one-line JSON record and the human summary).
// Nothing here measures or talks to MPI, so all of it can be checked alone.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.hpp"

namespace heat2d {

// Where and with what the run was made; every field comes from rank 0.
struct machine_info {
    std::string host;
    std::string cpu;
    std::int64_t cores = 0;
    std::string mpi_library;
    std::string compiler;
    std::string build; // "native" or "portable"
    std::string timestamp;
};

// The estimate's trim: of a sample of n passes, the longest passes are
// dropped, at most n / trim_one_in of them (none below 200 passes), and
// only those longer than trim_factor x the sample's median pass. A stray
// stall (another process on the core for a while, a page reclaim) makes a
// pass many times the median and is dropped. The common hiccups of a busy
// or fluctuating machine stay in the mean, as the run pays them: on the
// development VM at 15 ranks 1 pass in 7 to 12 takes over 2 x the median
// and 1 in 40 to 140 over 5 x, and the run pays for them as well
// (docs/estimate-runs.jsonl, the records' tail figures).
inline constexpr double trim_factor = 10.0;
inline constexpr std::int32_t trim_one_in = 200; // at most 0.5 % of the passes

// One rank's timed passes as a sample of the run's pace: the mean pass, and
// the mean of the passes that the trim keeps, over the whole sample and
// over each of its four quarters (consecutive passes, n / 4 each, rounded
// down at each cut). NaN where there is no pass to take the mean of; every
// quarter NaN for fewer than 4 passes. Its tail: the fraction of its passes
// longer than 2, 5 and 10 x the median pass, for the trim to be judged by.
struct pass_sample {
    std::int32_t passes = 0;
    std::int32_t trimmed = 0; // passes dropped by the trim
    double mean = std::numeric_limits<double>::quiet_NaN();
    double trimmed_mean = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 4> quarter_means = {
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    std::array<double, 3> tail = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::quiet_NaN()};
};

// The multiples of the median pass that a sample's tail counts passes beyond.
inline constexpr std::array<double, 3> tail_factors = {2.0, 5.0, 10.0};

// The sample of a rank's passes, in the order they ran.
pass_sample sample_passes(const std::vector<double>& passes);

// The timed passes of a sample of about `seconds` at `pace` seconds per
// pass: whole groups of `depth` passes, at least one, at most
// `most_passes` rounded down to whole groups (and one group, if that is
// none); one group when there is no pace (0, negative or NaN).
std::int32_t passes_for_seconds(double seconds, double pace, std::int32_t depth,
                                std::int32_t most_passes);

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

    // Per rank, in rank order, its own timed passes.
    std::vector<rank_timing> rank_timings;

    // Whether every rank's u held the same bits after the timed passes as
    // before them: the field stood still, and a pass needs only to read u.
    bool field_standing = false;

    // Streaming read: bytes read by all ranks in one read of both grids, and
    // the best (shortest) time of the slowest rank.
    double read_bytes = 0.0;
    double read_seconds = 0.0;

    // Streaming copy: bytes read plus bytes written by all ranks in one copy,
    // and the best (shortest) time of the slowest rank for each kind of store.
    double copy_bytes = 0.0;
    double copy_seconds_normal = 0.0;
    double copy_seconds_nontemporal = 0.0;
    std::int32_t copy_repeats = 0; // of the read and of each copy
    std::string nontemporal_store; // the instruction used, for the summary

    // In cache: the plain step's block (cache_nx + 1 own rows of cache_ny
    // columns) and, per rank, its best seconds per pass on the finite field
    // and on the standing NaN field; the group path's block and depth and,
    // per rank, its best seconds per pass on the standing NaN field (NaN
    // where a NaN field never stood still); per rank the best seconds per
    // vector FMA and per double division, and the doubles per vector of the
    // build; subnormal values seen in the blocks' fields over all ranks.
    std::int32_t cache_nx = 0;
    std::int32_t cache_ny = 0;
    std::vector<double> cache_pass_seconds_finite;
    std::vector<double> cache_pass_seconds_nan;
    std::int32_t group_cache_nx = 0;
    std::int32_t group_cache_ny = 0;
    std::int32_t group_cache_depth = 0;
    std::vector<double> cache_group_pass_seconds_nan;
    std::vector<double> fma_seconds;
    std::int32_t vector_width = 0;
    std::vector<double> divide_seconds;
    std::int64_t cache_subnormals = 0;
    // Per rank, the plain step's best seconds per pass on the standing NaN
    // field timed with that rank alone at work, the others asleep.
    std::vector<double> cache_pass_seconds_alone;

    // Rank 0's host: its online cores, the job's ranks on it, and the CPU
    // time that other processes took there during the timed passes, in
    // cores (NaN where the host does not say).
    std::int64_t host_cores = 0;
    std::int32_t host_ranks = 0;
    double other_cpu_cores = std::numeric_limits<double>::quiet_NaN();

    // Setting up the rank's block (its grids and initial field), the
    // slowest rank.
    double setup_seconds = 0.0;
};

// The floor that a pass is measured against: the streaming read when the
// field stood still (a pass then has only to read u), else the streaming copy
// (every value changes: read u, write u_new and u).
enum class floor_kind { read, copy };

// The reported figures (see the JSON contract in docs/bench.md); the extra
// fields only feed the human summary.
struct bench_figures {
    double cells = 0.0; // ranks * (nx + 1) * ny, cell updates per pass
    // The slowest rank's median pass; the timed span per pass of the rank
    // whose span is longest, that is what the whole job takes per pass; the
    // longest pass of any rank.
    double pass_seconds_median = 0.0;
    double pass_seconds_mean = 0.0;
    double pass_seconds_max = 0.0;
    double glups = 0.0;
    double effective_gbs = 0.0;
    double exchange_share = 0.0;
    // How evenly the ranks step: the median rank's step, the slowest
    // rank's and their ratio; and the smallest exchange share of any rank,
    // the rank that waits least for its neighbours.
    double step_seconds_rank_median = 0.0;
    double step_seconds_rank_max = 0.0;
    std::int32_t slowest_step_rank = -1;
    double step_imbalance = 0.0;
    double exchange_share_min_rank = 0.0;
    std::int32_t least_exchange_rank = -1;
    // The parts of the step (medians per pass), the median of the ranks and
    // the slowest step's rank; each rank's kernel bound, its block's cells
    // at its own in-cache plain-step speed measured with every rank at work
    // (on the field of the timed passes: NaN when it stood still, else the
    // finite one), the step over it, and the imbalance that the bounds
    // alone explain (the slowest rank's bound over the median of the bounds).
    double step_interior_seconds_rank_median = 0.0;
    double step_bands_seconds_rank_median = 0.0;
    double exchange_seconds_rank_median = 0.0;
    double slowest_step_interior_seconds = 0.0;
    double slowest_step_bands_seconds = 0.0;
    double slowest_step_exchange_seconds = 0.0;
    std::vector<double> rank_step_bound_seconds;
    double step_bound_seconds_rank_median = 0.0;
    double slowest_step_bound_seconds = 0.0;
    double step_bound_ratio_rank_median = 0.0;    // median step / median bound
    double slowest_step_bound_ratio = 0.0;        // slowest step / its own bound
    double slowest_step_median_bound_ratio = 0.0; // slowest step / median bound
    double step_imbalance_kernel = 0.0;
    // The headline: which floor fits the timed passes, the median pass over
    // it, and its inverse in percent.
    floor_kind floor = floor_kind::copy;
    double floor_ratio = 0.0;
    double percent_of_floor = 0.0;
    double read_gbs = 0.0;
    double read_floor_seconds = 0.0;
    double read_floor_ratio = 0.0;
    double copy_gbs_normal = 0.0;
    double copy_gbs_nontemporal = 0.0;
    double copy_floor_seconds = 0.0;
    double copy_floor_ratio = 0.0;
    // In cache, the plain step per field and the group path: the median of
    // ranks, and the slowest and fastest rank.
    double cache_kernel_glups_finite = 0.0;
    double cache_kernel_glups_finite_min = 0.0;
    double cache_kernel_glups_finite_max = 0.0;
    double cache_kernel_glups_nan = 0.0;
    double cache_kernel_glups_nan_min = 0.0;
    double cache_kernel_glups_nan_max = 0.0;
    double cache_group_glups_nan = 0.0;
    double cache_group_glups_nan_min = 0.0;
    double cache_group_glups_nan_max = 0.0;
    // The plain step on the NaN field, each rank alone: the median of ranks,
    // the slowest and fastest rank; and the slowest step's rank's own, all
    // at once and alone.
    double cache_kernel_glups_alone = 0.0;
    double cache_kernel_glups_alone_min = 0.0;
    double cache_kernel_glups_alone_max = 0.0;
    double slowest_step_kernel_glups = 0.0;
    double slowest_step_kernel_glups_alone = 0.0;
    double fma_ns = 0.0;
    double arithmetic_floor_ns_per_cell = 0.0;
    double arithmetic_floor_ratio_finite = 0.0;
    double arithmetic_floor_ratio_nan = 0.0;
    double arithmetic_floor_ratio_group = 0.0;
    double divide_ns = 0.0;
    double divider_floor_ratio = 0.0; // finite field
    double setup_seconds = 0.0;
    // The sample: the job's timed span (the longest rank's), the trimmed
    // mean pass of the rank whose trimmed mean is longest and the passes
    // its trim dropped; the estimate, setup + the full run's passes x that
    // mean; the lowest and highest estimate of the sample's quarters (each
    // quarter's pace the longest of the ranks'); and the estimate at the
    // untrimmed mean pass.
    double sample_seconds = 0.0;
    double pass_seconds_trimmed_mean = 0.0;
    std::int32_t trimmed_passes = 0;
    std::array<double, 3> pass_tail = {0.0, 0.0, 0.0}; // that rank's sample's tail
    double full_run_seconds_estimate = 0.0;
    double full_run_seconds_low = 0.0;
    double full_run_seconds_high = 0.0;
    double full_run_seconds_untrimmed = 0.0;
    // Rank 0's host: cores that the job leaves free (none when it has more
    // ranks than cores), and whether the other processes took more than
    // those and busy_margin_cores besides.
    std::int64_t free_cores = 0;
    bool machine_busy = false;
};

// The other processes' CPU use beyond the free cores that counts as a busy
// machine: the system's own daemons and the launcher take a few per cent of
// a core at the most.
inline constexpr double busy_margin_cores = 0.5;

// Bytes that one cell update has to move at the least while its value
// changes: read u, write u_new, write u. The copy floor and the effective
// bandwidth count these.
inline constexpr double bytes_per_cell = 24.0;

// Bytes that a pass over a field that stands still has to move per cell: it
// reads u; nothing needs writing where the new bits equal the old ones. The
// read floor counts these.
inline constexpr double standing_bytes_per_cell = 8.0;

// The fewest vector operations the native kernel makes per vector of cells,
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

// "read" or "copy".
const char* floor_name(floor_kind kind) noexcept;

// The median: the middle value, or the mean of the two middle values of an
// even count. NaN for no values.
double median(std::vector<double> values);

bench_figures derive_figures(const bench_measurements& m);

// The one-line JSON object, without a newline.
std::string format_json(const machine_info& info, const bench_measurements& m,
                        const bench_figures& f);

// A rough wall-clock span for people: "850 ms", "12.3 s", "4 min 10 s",
// "3 h 25 min", "2 d 5 h".
std::string format_duration(double seconds);

// The summary for people, several labelled lines ending in a newline.
std::string format_summary(const machine_info& info, const bench_measurements& m,
                           const bench_figures& f);

// One line per rank for people: its step's parts, its kernel speed and its
// step over its kernel bound, under a header line.
std::string format_rank_table(const bench_measurements& m, const bench_figures& f);

} // namespace heat2d
