// heat2d-bench's figures from its raw measurements, and their JSON and
// duration texts; the estimate's trim and spread on stand-in samples that
// hold stalls and hiccups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_figures.hpp"
#include "bench/bench_summary.hpp"
#include "common/json_writer.hpp"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The sample of four passes that take q0 .. q3 seconds, one a quarter: too
// few for the trim to drop any, and none twice the median.
heat2d::pass_sample four_passes(double q0, double q1, double q2, double q3) {
    return {.passes = 4,
            .trimmed = 0,
            .mean = (q0 + q1 + q2 + q3) / 4.0,
            .trimmed_mean = (q0 + q1 + q2 + q3) / 4.0,
            .quarter_means = {q0, q1, q2, q3},
            .tail = {0.0, 0.0, 0.0}};
}

// One rank's measurements: its timed passes, its setup, and its in-cache
// seconds per pass of the plain step (finite, standing field), the group path and
// the plain step alone, its seconds per FMA and per division.
struct in_cache {
    double finite, nan_field, group, alone, fma, divide;
};
heat2d::rank_measurements rank_of(const heat2d::rank_timing& timing, double setup,
                                  const in_cache& c) {
    return {.timing = timing,
            .setup_seconds = setup,
            .cache_step_finite = c.finite,
            .cache_step_nan = c.nan_field,
            .cache_group_nan = c.group,
            .cache_step_alone = c.alone,
            .fma_seconds = c.fma,
            .divide_seconds = c.divide};
}

// Measurements whose figures can be worked out by hand: 3 ranks of 4 x 10
// cells, so 120 cells per pass.
heat2d::bench_measurements sample() {
    heat2d::bench_measurements m;
    m.ranks = 3;
    m.nx = 3;
    m.ny = 10;
    m.passes = 4;
    m.warmup_passes = 3;
    m.group_depth = 4;
    m.panel_columns = 1344;
    m.full_run_passes = 999999;
    // Rank 0 waits for rank 1 in its exchange; rank 1 steps the slowest,
    // mostly in its interior sweep, and has the longest span, 1.2 s over 4
    // passes, the slowest in all quarters but the first; rank 2 is the
    // median rank in each part of the step.
    //
    // In cache, per cell: 1e-7, 2e-7 and 5e-8 s on the finite field, 4e-8,
    // 2e-8 and 5e-8 s on the standing field (an in-cache figure taken from the other
    // field differs), 5e-8, 1e-7 and 2e-8 s on the group path's 50 cells (it
    // has figures of its own); alone 5e-8, 1e-7 and 2.5e-8 s: rank 1's core
    // is the slowest alone, though not with every rank at work.
    m.rank = {
        rank_of({.pass_median = 0.25,
                 .pass_max = 0.5,
                 .pass_total = 1.0,
                 .step_median = 0.1,
                 .exchange_total = 0.75,
                 .interior_median = 0.0625,
                 .bands_median = 0.0375,
                 .exchange_median = 0.1875,
                 .sample = four_passes(0.25, 0.25, 0.25, 0.25)},
                1.5, {4e-6, 1.6e-6, 2.5e-6, 2e-6, 2e-10, 2.5e-9}),
        rank_of({.pass_median = 0.2,
                 .pass_max = 0.4,
                 .pass_total = 1.2,
                 .step_median = 0.15,
                 .exchange_total = 0.25,
                 .interior_median = 0.125,
                 .bands_median = 0.025,
                 .exchange_median = 0.0625,
                 .sample = four_passes(0.2, 0.3, 0.4, 0.3)},
                2.0, {8e-6, 0.8e-6, 5e-6, 4e-6, 1e-10, 1e-9}),
        rank_of({.pass_median = 0.2,
                 .pass_max = 0.3,
                 .pass_total = 0.8,
                 .step_median = 0.125,
                 .exchange_total = 0.2,
                 .interior_median = 0.09375,
                 .bands_median = 0.03125,
                 .exchange_median = 0.125,
                 .sample = four_passes(0.2, 0.2, 0.2, 0.2)},
                1.0, {2e-6, 2e-6, 1e-6, 1e-6, 4e-10, 5e-9}),
    };
    m.read_bytes = 1e9;
    m.read_seconds = 0.125;
    m.copy_bytes = 1e9;
    m.copy_seconds_normal = 0.5;
    m.copy_seconds_nontemporal = 0.25;
    m.cache_nx = 3;
    m.cache_ny = 10; // 40 cells per in-cache pass
    m.group_cache_nx = 4;
    m.group_cache_ny = 10; // 50 cells per pass of the group path
    m.group_cache_depth = 8;
    m.vector_width = 4;
    m.host_ranks = 2; // the third rank on another host
    m.other_cpu_cores = 0.25;
    m.steal_cores = 0.3;
    m.load_seconds = 1.5;
    m.clock_tick_seconds = 0.01;
    return m;
}

heat2d::machine_info sample_machine() {
    heat2d::machine_info info;
    info.host = "node\"7\\";
    info.cpu = "Some CPU @ 2.00GHz";
    info.cores = 15;
    info.mpi_library = "Open MPI v4.1.4, package: Debian OpenMPI";
    info.build = {.version = "1.0.0",
                  .commit = "abc1234",
                  .tree = "modified",
                  .build_type = "Release",
                  .compiler = "GNU 12.2.0",
                  .flags = "-O3 -ffp-contract=off",
                  .kernel_path = "portable"};
    info.timestamp = "2024-05-01T12:34:56Z";
    return info;
}

heat2d::figure_table record_of(const heat2d::bench_measurements& m) {
    return heat2d::make_record(sample_machine(), m);
}

TEST(BenchFigures, Median) {
    EXPECT_TRUE(std::isnan(heat2d::median({})));
    EXPECT_EQ(heat2d::median({5.0}), 5.0);
    EXPECT_EQ(heat2d::median({3.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ(heat2d::median({4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_EQ(heat2d::median({7.0, 7.0, 1.0, 9.0, 7.0, 0.5}), 7.0);
    // The mean of the middle pair cannot overflow for large positive times.
    EXPECT_EQ(heat2d::median({1.0e308, 1.5e308}), 1.25e308);
}

TEST(BenchFigures, DerivedFromMeasurements) {
    const heat2d::figure_table f = record_of(sample());
    const auto n = [&](const char* key) { return f.number(key); };
    // Each pass figure is the largest of the ranks', whichever rank it is.
    EXPECT_EQ(n("pass_seconds_median"), 0.25);
    EXPECT_DOUBLE_EQ(n("pass_seconds_mean"), 0.3);
    EXPECT_EQ(n("pass_seconds_max"), 0.5);
    EXPECT_DOUBLE_EQ(n("glups"), 120.0 / 0.25 / 1e9);
    EXPECT_DOUBLE_EQ(n("effective_gbs"), 24.0 * 120.0 / 0.25 / 1e9);
    // 1.2 s of exchange in 3 s of passes over the ranks.
    EXPECT_DOUBLE_EQ(n("exchange_share"), 1.2 / 3.0);
    EXPECT_DOUBLE_EQ(n("step_seconds_rank_median"), 0.125);
    EXPECT_EQ(n("step_seconds_rank_max"), 0.15);
    EXPECT_EQ(f.count("slowest_step_rank"), 1);
    EXPECT_DOUBLE_EQ(n("step_imbalance"), 0.15 / 0.125);
    EXPECT_DOUBLE_EQ(n("exchange_share_min_rank"), 0.25 / 1.2);
    EXPECT_EQ(f.count("least_exchange_rank"), 1);
    EXPECT_DOUBLE_EQ(n("copy_gbs_normal"), 2.0);
    EXPECT_DOUBLE_EQ(n("copy_gbs_nontemporal"), 4.0);
    // The copy floor takes the better of the two copies, at 24 bytes per cell;
    // the read floor the read at 8.
    EXPECT_DOUBLE_EQ(n("copy_floor_seconds"), 24.0 * 120.0 / 4e9);
    EXPECT_DOUBLE_EQ(n("copy_floor_ratio"), 0.25 / (24.0 * 120.0 / 4e9));
    EXPECT_DOUBLE_EQ(n("read_gbs"), 8.0);
    EXPECT_DOUBLE_EQ(n("read_floor_seconds"), 8.0 * 120.0 / 8e9);
    EXPECT_DOUBLE_EQ(n("read_floor_ratio"), 0.25 / (8.0 * 120.0 / 8e9));
    // A field that changed in the timed passes is held to the copy floor.
    EXPECT_FALSE(f.flag("field_standing"));
    EXPECT_EQ(f.text("floor"), "copy");
    EXPECT_DOUBLE_EQ(n("floor_ratio"), n("copy_floor_ratio"));
    EXPECT_DOUBLE_EQ(n("percent_of_floor"), 100.0 * (24.0 * 120.0 / 4e9) / 0.25);
    // The median rank per field and path, and each rank's NaN step with
    // every rank at work and alone.
    EXPECT_DOUBLE_EQ(n("cache_step_glups_finite"), 0.01);
    EXPECT_DOUBLE_EQ(n("cache_step_glups_nan"), 0.025);
    EXPECT_DOUBLE_EQ(n("cache_group_glups_nan"), 0.02);
    const std::vector<double> together = f.per_rank("rank_cache_step_glups_nan");
    const std::vector<double> alone = f.per_rank("rank_cache_step_glups_alone");
    ASSERT_EQ(together.size(), 3u);
    ASSERT_EQ(alone.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_DOUBLE_EQ(together[r], (std::vector<double>{0.025, 0.05, 0.02}[r])) << r;
        EXPECT_DOUBLE_EQ(alone[r], (std::vector<double>{0.02, 0.01, 0.04}[r])) << r;
    }
    // 21 vector operations per 4 cells at the median rank's 0.2 ns each.
    EXPECT_DOUBLE_EQ(n("fma_ns"), 0.2);
    EXPECT_DOUBLE_EQ(n("arithmetic_floor_ns_per_cell"), 21.0 * 0.2 / 4.0);
    EXPECT_DOUBLE_EQ(n("arithmetic_floor_ratio_finite"), 1e-7 / (21.0 * 2e-10 / 4.0));
    EXPECT_DOUBLE_EQ(n("arithmetic_floor_ratio_nan"), 4e-8 / (21.0 * 2e-10 / 4.0));
    EXPECT_DOUBLE_EQ(n("arithmetic_floor_ratio_group"), 5e-8 / (21.0 * 2e-10 / 4.0));
    EXPECT_DOUBLE_EQ(n("divide_ns"), 2.5);
    EXPECT_DOUBLE_EQ(n("divider_floor_ratio"), 1e-7 / (4.0 * 2.5e-9));
    // The slowest rank's setup.
    EXPECT_EQ(n("setup_seconds"), 2.0);
    // The estimate goes at the job's pace, the mean pass (none trimmed in so
    // short a sample), its spread at the pace of the quarters, the slowest
    // rank's in each.
    EXPECT_DOUBLE_EQ(n("pass_seconds_trimmed_mean"), 0.3);
    EXPECT_EQ(f.count("trimmed_passes"), 0);
    EXPECT_DOUBLE_EQ(n("sample_seconds"), 1.2);
    EXPECT_FALSE(f.flag("sample_too_short"));
    EXPECT_EQ(f.count("full_run_passes"), 999999);
    EXPECT_DOUBLE_EQ(n("full_run_seconds_estimate"), 2.0 + 999999.0 * 0.3);
    EXPECT_DOUBLE_EQ(n("full_run_seconds_untrimmed"), 2.0 + 999999.0 * 0.3);
    EXPECT_DOUBLE_EQ(n("full_run_seconds_low"), 2.0 + 999999.0 * 0.25);
    EXPECT_DOUBLE_EQ(n("full_run_seconds_high"), 2.0 + 999999.0 * 0.4);
    // The floor: half the full run's passes over the block's 40 cells at the
    // fastest in-cache time per cell, the NaN step's 4e-8 s.
    EXPECT_DOUBLE_EQ(n("full_run_floor_seconds"), 0.5 * 999999.0 * 40.0 * 4e-8);
    EXPECT_EQ(f.count("free_cores"), 13);
    EXPECT_FALSE(f.flag("machine_busy"));
    EXPECT_EQ(n("steal_cores"), 0.3);
    EXPECT_FALSE(f.flag("steal_busy"));
    EXPECT_EQ(n("load_seconds"), 1.5);
    // The slowest step's parts, and the medians of the ranks' parts.
    EXPECT_EQ(n("slowest_step_interior_seconds"), 0.125);
    EXPECT_EQ(n("slowest_step_bands_seconds"), 0.025);
    EXPECT_EQ(n("slowest_step_exchange_seconds"), 0.0625);
    EXPECT_DOUBLE_EQ(n("step_interior_seconds_rank_median"), 0.09375);
    EXPECT_DOUBLE_EQ(n("step_bands_seconds_rank_median"), 0.03125);
    EXPECT_DOUBLE_EQ(n("exchange_seconds_rank_median"), 0.125);
    // The field changed: each rank's bound is its 40 cells at its own finite
    // step's pace, 4e-6, 8e-6 and 2e-6 s (the in-cache block has 40 cells
    // too).
    const std::vector<double> bounds = f.per_rank("rank_step_bound_seconds");
    ASSERT_EQ(bounds.size(), 3u);
    EXPECT_DOUBLE_EQ(bounds[0], 4e-6);
    EXPECT_DOUBLE_EQ(bounds[1], 8e-6);
    EXPECT_DOUBLE_EQ(bounds[2], 2e-6);
    EXPECT_DOUBLE_EQ(n("step_bound_seconds_rank_median"), 4e-6);
    EXPECT_DOUBLE_EQ(n("slowest_step_bound_seconds"), 8e-6);
    EXPECT_DOUBLE_EQ(n("step_bound_ratio_rank_median"), 0.125 / 4e-6);
    EXPECT_DOUBLE_EQ(n("slowest_step_bound_ratio"), 0.15 / 8e-6);
    EXPECT_DOUBLE_EQ(n("slowest_step_median_bound_ratio"), 0.15 / 4e-6);
    EXPECT_DOUBLE_EQ(n("step_imbalance_bound"), 8.0 / 4.0);
    EXPECT_DOUBLE_EQ(n("step_imbalance_rest"), 1.2 / 2.0);
    const std::vector<double> step_over_bound = f.per_rank("rank_step_bound_ratio");
    ASSERT_EQ(step_over_bound.size(), 3u);
    EXPECT_DOUBLE_EQ(step_over_bound[0], 0.1 / 4e-6);
    EXPECT_DOUBLE_EQ(step_over_bound[1], 0.15 / 8e-6);
    EXPECT_DOUBLE_EQ(step_over_bound[2], 0.125 / 2e-6);
    // The NaN step of rank 1's core, with the others at work and alone.
    EXPECT_DOUBLE_EQ(n("slowest_step_cache_step_glups"), 0.05);
    EXPECT_DOUBLE_EQ(n("slowest_step_cache_step_glups_alone"), 0.01);
    EXPECT_DOUBLE_EQ(n("cache_step_glups_alone"), 0.02);

    // A copy that is better with ordinary stores sets the floor instead.
    heat2d::bench_measurements m = sample();
    m.copy_seconds_normal = 0.125;
    EXPECT_DOUBLE_EQ(record_of(m).number("copy_floor_seconds"), 24.0 * 120.0 / 8e9);

    // A field that stood still on every rank is held to the read floor;
    // nothing else moves ...
    m = sample();
    for (heat2d::rank_measurements& r : m.rank) {
        r.field_standing = true;
    }
    const heat2d::figure_table standing = record_of(m);
    EXPECT_TRUE(standing.flag("field_standing"));
    EXPECT_EQ(standing.text("floor"), "read");
    EXPECT_DOUBLE_EQ(standing.number("floor_ratio"), 0.25 / (8.0 * 120.0 / 8e9));
    EXPECT_DOUBLE_EQ(standing.number("percent_of_floor"), 100.0 * (8.0 * 120.0 / 8e9) / 0.25);
    EXPECT_EQ(standing.number("copy_floor_ratio"), n("copy_floor_ratio"));
    EXPECT_EQ(standing.number("read_floor_ratio"), n("read_floor_ratio"));
    // ... but the bounds, which take the NaN step's pace: 1.6e-6, 0.8e-6 and
    // 2e-6 s.
    EXPECT_DOUBLE_EQ(standing.number("slowest_step_bound_seconds"), 0.8e-6);
    EXPECT_DOUBLE_EQ(standing.number("step_bound_seconds_rank_median"), 1.6e-6);
    EXPECT_DOUBLE_EQ(standing.number("step_imbalance_bound"), 0.8 / 1.6);
    // A field that stood still on all ranks but one changed.
    m.rank[2].field_standing = false;
    EXPECT_EQ(record_of(m).text("floor"), "copy");

    // A wider vector divides the same operations among more cells.
    m = sample();
    m.vector_width = 8;
    EXPECT_DOUBLE_EQ(record_of(m).number("arithmetic_floor_ns_per_cell"), 21.0 * 0.2 / 8.0);
}

// A rank whose NaN block never stood still gave no time: that figure, of the
// plain step or of the group path, has no number, wherever that rank is, and
// the other figures keep their own.
TEST(BenchFigures, NanFieldWithoutAFigureOnOneRank) {
    for (std::size_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        heat2d::bench_measurements m = sample();
        m.rank[r].cache_step_nan = nan;
        heat2d::figure_table f = record_of(m);
        for (const char* key : {"cache_step_glups_nan", "arithmetic_floor_ratio_nan"}) {
            EXPECT_TRUE(std::isnan(f.number(key))) << key;
        }
        EXPECT_TRUE(std::isnan(f.per_rank("rank_cache_step_glups_nan")[r]));
        EXPECT_DOUBLE_EQ(f.number("cache_step_glups_finite"), 0.01);
        EXPECT_DOUBLE_EQ(f.number("arithmetic_floor_ratio_finite"), 1e-7 / (21.0 * 2e-10 / 4.0));
        EXPECT_DOUBLE_EQ(f.number("cache_group_glups_nan"), 0.02);
        // The floor goes at the fastest figure that is left, the group's.
        EXPECT_DOUBLE_EQ(f.number("full_run_floor_seconds"), 0.5 * 999999.0 * 40.0 * 5e-8);
        std::string s = heat2d::format_summary(f);
        EXPECT_NE(s.find("step, NaN         n/a   (the block did not stand still)"),
                  std::string::npos)
            << s;
        EXPECT_NE(s.find("group path, NaN   0.020"), std::string::npos) << s;
        EXPECT_NE(heat2d::format_json(f).find("\"cache_step_glups_nan\": null"), std::string::npos);

        m = sample();
        m.rank[r].cache_group_nan = nan;
        f = record_of(m);
        for (const char* key : {"cache_group_glups_nan", "arithmetic_floor_ratio_group"}) {
            EXPECT_TRUE(std::isnan(f.number(key))) << key;
        }
        EXPECT_DOUBLE_EQ(f.number("cache_step_glups_nan"), 0.025);
        EXPECT_DOUBLE_EQ(f.number("full_run_floor_seconds"), 0.5 * 999999.0 * 40.0 * 4e-8);
        s = heat2d::format_summary(f);
        EXPECT_NE(s.find("group path, NaN   n/a   (the block did not stand still)"),
                  std::string::npos)
            << s;
        EXPECT_NE(heat2d::format_json(f).find("\"cache_group_glups_nan\": null"),
                  std::string::npos);
    }
}

// Three ranks whose extremes all sit on different ranks: the longest median
// pass on rank 1, the longest span on rank 0, the longest pass and the
// slowest step on rank 2, the least exchange share on rank 0 (but the least
// exchange time on rank 2). Whatever the rank order, the figures are the same
// and the rank ids follow their rank; a rank with no timed span (no exchange
// share) changes nothing, first or last.
TEST(BenchFigures, RankFiguresDoNotDependOnTheRankOrder) {
    const in_cache none{nan, nan, nan, nan, nan, nan};
    const std::vector<heat2d::rank_measurements> ranks = {
        rank_of({.pass_median = 0.2,
                 .pass_max = 0.7,
                 .pass_total = 2.0,
                 .step_median = 0.12,
                 .exchange_total = 0.3,
                 .sample = four_passes(0.5, 0.5, 0.5, 0.5)},
                2.0, none),
        rank_of({.pass_median = 0.3,
                 .pass_max = 0.6,
                 .pass_total = 1.6,
                 .step_median = 0.1,
                 .exchange_total = 0.4,
                 .sample = four_passes(0.4, 0.4, 0.4, 0.4)},
                2.0, none),
        rank_of({.pass_median = 0.25,
                 .pass_max = 0.9,
                 .pass_total = 1.0,
                 .step_median = 0.2,
                 .exchange_total = 0.2,
                 .sample = four_passes(0.25, 0.25, 0.25, 0.25)},
                2.0, none),
    };
    const heat2d::rank_measurements idle{};
    struct order {
        int shift;      // rank r goes to rank r + shift (mod 3)
        int idle_ranks; // idle ranks put in front
        bool idle_last; // an idle rank put at the end
    };
    for (const order o : {order{0, 0, false}, order{1, 0, false}, order{2, 0, false},
                          order{0, 1, false}, order{2, 0, true}}) {
        heat2d::bench_measurements m = sample();
        m.rank.assign(static_cast<std::size_t>(o.idle_ranks), idle);
        for (int r = 0; r < 3; ++r) {
            m.rank.push_back(ranks[static_cast<std::size_t>((r + 3 - o.shift) % 3)]);
        }
        if (o.idle_last) {
            m.rank.push_back(idle);
        }
        m.ranks = static_cast<std::int32_t>(m.rank.size());
        const auto rank_of = [&](int r) { return o.idle_ranks + (r + o.shift) % 3; };
        const heat2d::figure_table f = record_of(m);
        SCOPED_TRACE(testing::Message() << "shift " << o.shift << ", idle in front " << o.idle_ranks
                                        << ", idle last " << o.idle_last);
        EXPECT_EQ(f.number("pass_seconds_median"), 0.3);
        EXPECT_EQ(f.number("pass_seconds_mean"), 0.5); // 2 s over 4 passes
        EXPECT_EQ(f.number("pass_seconds_max"), 0.9);
        EXPECT_DOUBLE_EQ(f.number("full_run_seconds_estimate"), 2.0 + 999999.0 * 0.5);
        EXPECT_DOUBLE_EQ(f.number("exchange_share"), 0.9 / 4.6);
        EXPECT_EQ(f.number("step_seconds_rank_max"), 0.2);
        EXPECT_EQ(f.count("slowest_step_rank"), rank_of(2));
        EXPECT_EQ(f.number("exchange_share_min_rank"), 0.3 / 2.0);
        EXPECT_EQ(f.count("least_exchange_rank"), rank_of(0));
        if (o.idle_ranks == 0 && !o.idle_last) {
            // The median of the ranks' steps, not their mean (0.14).
            EXPECT_EQ(f.number("step_seconds_rank_median"), 0.12);
            EXPECT_DOUBLE_EQ(f.number("step_imbalance"), 0.2 / 0.12);
        }
    }
}

TEST(BenchFigures, MissingMeasurementsGiveNoNumber) {
    heat2d::bench_measurements m = sample();
    m.rank.clear();
    m.copy_seconds_normal = m.copy_seconds_nontemporal = 0.0;
    m.read_seconds = 0.0;
    m.other_cpu_cores = nan;
    m.steal_cores = nan;
    const heat2d::figure_table f = record_of(m);
    for (const char* key : {"pass_seconds_median",
                            "pass_seconds_mean",
                            "pass_seconds_max",
                            "glups",
                            "exchange_share",
                            "step_seconds_rank_median",
                            "step_seconds_rank_max",
                            "step_imbalance",
                            "exchange_share_min_rank",
                            "copy_gbs_normal",
                            "copy_floor_seconds",
                            "copy_floor_ratio",
                            "read_gbs",
                            "read_floor_seconds",
                            "read_floor_ratio",
                            "floor_ratio",
                            "cache_step_glups_finite",
                            "cache_step_glups_nan",
                            "cache_group_glups_nan",
                            "fma_ns",
                            "arithmetic_floor_ns_per_cell",
                            "arithmetic_floor_ratio_finite",
                            "arithmetic_floor_ratio_nan",
                            "arithmetic_floor_ratio_group",
                            "divider_floor_ratio",
                            "step_interior_seconds_rank_median",
                            "slowest_step_bands_seconds",
                            "step_bound_seconds_rank_median",
                            "slowest_step_bound_ratio",
                            "step_imbalance_bound",
                            "step_imbalance_rest",
                            "cache_step_glups_alone",
                            "slowest_step_cache_step_glups_alone",
                            "setup_seconds",
                            "pass_seconds_trimmed_mean",
                            "full_run_seconds_estimate",
                            "full_run_seconds_low",
                            "full_run_seconds_high",
                            "full_run_seconds_untrimmed",
                            "full_run_floor_seconds",
                            "other_cpu_cores",
                            "steal_cores"}) {
        EXPECT_FALSE(std::isfinite(f.number(key))) << key << " " << f.number(key);
    }
    EXPECT_FALSE(f.flag("machine_busy"));
    EXPECT_FALSE(f.flag("steal_busy"));
    EXPECT_FALSE(f.flag("field_standing"));
    EXPECT_TRUE(f.flag("sample_too_short"));
    EXPECT_EQ(f.count("slowest_step_rank"), -1);
    EXPECT_EQ(f.count("least_exchange_rank"), -1);
    EXPECT_EQ(heat2d::json_number(f.number("floor_ratio")), "null");
    // The summary says so rather than print a number.
    const std::string s = heat2d::format_summary(f);
    for (const char* part : {"median pass       n/a", "exchange share    n/a   (",
                             "pass / floor      n/a", "steal time        n/a   ("}) {
        EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
    }
}

// The table holds each key once, and answers for a key only as the kind of
// figure it holds.
TEST(BenchFigures, TableKeysAndKinds) {
    heat2d::figure_table t;
    t.add("rate", 1.5);
    t.add("ranks", std::int64_t{3});
    t.add("busy", true);
    t.add("floor", "read");
    t.add("per_rank", std::vector<double>{1.0, 2.0});
    EXPECT_THROW(t.add("rate", 2.0), std::logic_error);
    EXPECT_EQ(t.number("rate"), 1.5);
    EXPECT_EQ(t.number("ranks"), 3.0); // a count reads as a number
    EXPECT_EQ(t.count("ranks"), 3);
    EXPECT_TRUE(t.flag("busy"));
    EXPECT_EQ(t.text("floor"), "read");
    EXPECT_EQ(t.per_rank("per_rank").size(), 2u);
    EXPECT_THROW(t.number("missing"), std::logic_error);
    EXPECT_THROW(t.count("rate"), std::logic_error);
    EXPECT_THROW(t.number("busy"), std::logic_error);
    EXPECT_THROW(t.text("ranks"), std::logic_error);
    EXPECT_EQ(heat2d::format_json(t),
              "{\"rate\": 1.5, \"ranks\": 3, \"busy\": true, \"floor\": \"read\", "
              "\"per_rank\": [1, 2]}");
}

// The record of a run whose field stood still: its headline floor is the read
// floor.
TEST(BenchFigures, JsonRecordHasTheContractKeysInOrder) {
    heat2d::bench_measurements m = sample();
    for (heat2d::rank_measurements& r : m.rank) {
        r.field_standing = true;
    }
    EXPECT_EQ(
        heat2d::format_json(record_of(m)),
        "{\"tool\": \"heat2d-bench\", \"schema\": 7, \"host\": \"node\\\"7\\\\\", "
        "\"cpu\": \"Some CPU @ 2.00GHz\", \"cores\": 15, "
        "\"mpi_library\": \"Open MPI v4.1.4, package: Debian OpenMPI\", "
        "\"compiler\": \"GNU 12.2.0\", \"build\": \"portable\", \"version\": \"1.0.0\", "
        "\"commit\": \"abc1234\", \"tree\": \"modified\", \"build_type\": \"Release\", "
        "\"flags\": \"-O3 -ffp-contract=off\", \"kernel_path\": \"portable\", "
        "\"timestamp\": \"2024-05-01T12:34:56Z\", \"ranks\": 3, \"nx\": 3, \"ny\": 10, "
        "\"passes\": 4, \"warmup_passes\": 3, \"group_depth\": 4, \"panel_columns\": 1344, "
        "\"field_standing\": true, \"pass_seconds_median\": 0.25, \"pass_seconds_mean\": 0.3, "
        "\"pass_seconds_max\": 0.5, \"glups\": 4.8e-07, \"effective_gbs\": 1.152e-05, "
        "\"exchange_share\": 0.39999999999999997, \"step_seconds_rank_median\": 0.125, "
        "\"step_seconds_rank_max\": 0.15, \"slowest_step_rank\": 1, \"step_imbalance\": 1.2, "
        "\"exchange_share_min_rank\": 0.20833333333333334, \"least_exchange_rank\": 1, "
        "\"step_interior_seconds_rank_median\": 0.09375, "
        "\"step_bands_seconds_rank_median\": 0.03125, \"exchange_seconds_rank_median\": 0.125, "
        "\"slowest_step_interior_seconds\": 0.125, \"slowest_step_bands_seconds\": 0.025, "
        "\"slowest_step_exchange_seconds\": 0.0625, "
        "\"step_bound_seconds_rank_median\": 1.6e-06, \"slowest_step_bound_seconds\": 8e-07, "
        "\"step_bound_ratio_rank_median\": 78125, \"slowest_step_bound_ratio\": 187500, "
        "\"slowest_step_median_bound_ratio\": 93750, \"step_imbalance_bound\": 0.5, "
        "\"step_imbalance_rest\": 2.4, \"floor\": \"read\", "
        "\"floor_ratio\": 2083333.3333333335, \"percent_of_floor\": 4.7999999999999994e-05, "
        "\"read_gbs\": 8, \"read_floor_seconds\": 1.2e-07, "
        "\"read_floor_ratio\": 2083333.3333333335, \"copy_gbs_normal\": 2, "
        "\"copy_gbs_nontemporal\": 4, \"copy_floor_seconds\": 7.2e-07, "
        "\"copy_floor_ratio\": 347222.22222222225, \"cache_step_glups_finite\": 0.01, "
        "\"cache_step_glups_nan\": 0.025, \"cache_group_glups_nan\": 0.02, "
        "\"cache_step_glups_alone\": 0.02, \"slowest_step_cache_step_glups\": 0.05, "
        "\"slowest_step_cache_step_glups_alone\": 0.01, \"vector_width\": 4, \"fma_ns\": 0.2, "
        "\"arithmetic_floor_ns_per_cell\": 1.05, "
        "\"arithmetic_floor_ratio_finite\": 95.23809523809523, "
        "\"arithmetic_floor_ratio_nan\": 38.095238095238095, "
        "\"arithmetic_floor_ratio_group\": 47.61904761904762, \"divide_ns\": 2.5, "
        "\"divider_floor_ratio\": 10, \"cache_subnormals\": 0, \"setup_seconds\": 2, "
        "\"sample_target_seconds\": null, \"sample_seconds\": 1.2, "
        "\"sample_too_short\": false, \"pass_seconds_trimmed_mean\": 0.3, "
        "\"trimmed_passes\": 0, \"passes_over_2x_median\": 0, \"passes_over_5x_median\": 0, "
        "\"passes_over_10x_median\": 0, \"full_run_passes\": 999999, "
        "\"full_run_seconds_estimate\": 300001.7, \"full_run_seconds_low\": 250001.75, "
        "\"full_run_seconds_high\": 400001.60000000003, "
        "\"full_run_seconds_untrimmed\": 300001.7, \"full_run_floor_seconds\": 0.7999992, "
        "\"other_cpu_cores\": 0.25, "
        "\"free_cores\": 13, \"machine_busy\": false, \"host_ranks\": 2, \"steal_cores\": 0.3, "
        "\"steal_busy\": false, \"load_seconds\": 1.5, "
        "\"rank_step_seconds\": [0.1, 0.15, 0.125], "
        "\"rank_interior_seconds\": [0.0625, 0.125, 0.09375], "
        "\"rank_bands_seconds\": [0.0375, 0.025, 0.03125], "
        "\"rank_exchange_seconds\": [0.1875, 0.0625, 0.125], "
        "\"rank_step_bound_seconds\": [1.6e-06, 8e-07, 2e-06], "
        "\"rank_step_bound_ratio\": [62500.00000000001, 187500, 62500], "
        "\"rank_cache_step_glups_nan\": [0.025, 0.05, 0.02], "
        "\"rank_cache_step_glups_alone\": [0.02, 0.01, 0.04]}");
}

TEST(BenchFigures, Durations) {
    struct row {
        double seconds;
        const char* text;
    };
    const row rows[] = {
        {0.25, "250 ms"},        {0.9996, "1.0 s"},     {12.34, "12.3 s"},
        {59.96, "1 min 0 s"},    {250.0, "4 min 10 s"}, {3599.6, "1 h 0 min"},
        {12345.0, "3 h 26 min"}, {86399.0, "1 d 0 h"},  {581886.0, "6 d 18 h"},
        {inf, "unknown"},        {nan, "unknown"},      {-1.0, "unknown"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(heat2d::format_duration(r.seconds), r.text) << r.seconds;
    }
}

TEST(BenchFigures, SummaryNamesEveryFigureWithItsUnit) {
    heat2d::bench_measurements m = sample();
    const std::string s = heat2d::format_summary(record_of(m));
    for (const char* part :
         {"3 ranks, 4 x 10 cells per rank",
          "4 timed passes after 3 warm-up",
          "\n  heat2d 1.0.0 (commit abc1234, modified tree), Release build: GNU 12.2.0, -O3 "
          "-ffp-contract=off, kernel path portable; 2024-05-01T12:34:56Z\n",
          "  groups of 4 passes, panels of 1344 columns\n",
          "median pass       250.000 ms",
          "mean pass         300.000 ms",
          "max pass          500.000 ms",
          "0.000 GLUP/s",
          "exchange share    40.0 %",
          "step per rank     125.000 ms median rank, 150.000 ms slowest (rank 1): 1.20 x",
          "read only         8.00 GB/s",
          "copy, normal      2.00 GB/s",
          "copy, streaming   4.00 GB/s   (non-temporal stores",
          "pass / floor      347222.22   (copy floor: the field changed",
          "step, finite      0.010 GLUP/s per rank   (the plain step",
          "step, NaN         0.025 GLUP/s per rank",
          "group path, NaN   0.020 GLUP/s per rank",
          "arithmetic floor  1.050 ns per cell   (21 vector operations per 4 cells",
          "in cache / floor  95.24 step finite, 38.10 step NaN, 47.62 group path",
          "Full run estimate   3 d 11 h   (300002 s: setup + 999999 x 300.000 ms, the mean pass "
          "with 0 of 4 passes trimmed)\n",
          "spread            2 d 21 h to 4 d 15 h   (the estimates from the sample's four "
          "quarters)",
          "floor             800 ms   (half the full run's passes at the fastest in-cache speed: "
          "no real run is shorter)\n",
          "setup             2.000 s",
          "sample            1.200 s of timed passes   (4 passes)\n",
          "other processes   0.25 cores; 13 free (15 cores, 2 ranks on rank 0's host)   (over "
          "1.500 s",
          "steal time        0.30 cores"}) {
        EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
    }
    // The rest is in the record, and what tells the ranks apart in --per-rank:
    // no line of the summary starts with those labels.
    for (const char* part :
         {"subnormal", "warning", "Per rank", "Slowest rank", "\n  effective", "\n  least exchange",
          "\n  read floor", "\n  copy floor", "\n  FMA", "\n  division", "\n  cache / divider",
          "\n  kernel / divider", "\n  every pass", "\n  tail"}) {
        EXPECT_EQ(s.find(part), std::string::npos) << part << "\n" << s;
    }
    // A sample of --seconds says so.
    heat2d::bench_measurements timed = sample();
    timed.sample_target_seconds = 30.0;
    EXPECT_NE(heat2d::format_summary(record_of(timed))
                  .find("1.200 s of timed passes   (4 passes, for about 30.000 s)\n"),
              std::string::npos);
    // The grouping line names the run's kind of pass, and no other.
    struct grouping {
        std::int32_t depth;
        std::int32_t panel;
        const char* line;
    };
    const grouping groupings[] = {
        {8, 1344, "\n  groups of 8 passes, panels of 1344 columns\n"},
        {3, 0, "\n  groups of 3 passes, whole rows\n"},
        {1, 0, "\n  plain passes\n"},
    };
    for (const grouping& g : groupings) {
        heat2d::bench_measurements gm = sample();
        gm.group_depth = g.depth;
        gm.panel_columns = g.panel;
        const std::string gs = heat2d::format_summary(record_of(gm));
        for (const grouping& other : groupings) {
            EXPECT_EQ(gs.find(other.line) != std::string::npos, &other == &g) << other.line << "\n"
                                                                              << gs;
        }
    }
    // Subnormal values seen on any rank, all of them.
    m.rank[0].cache_subnormals = 5;
    m.rank[2].cache_subnormals = 7;
    EXPECT_NE(heat2d::format_summary(record_of(m)).find("warning: 12 subnormal values"),
              std::string::npos);
    // A standing field's headline is the read floor.
    m = sample();
    for (heat2d::rank_measurements& r : m.rank) {
        r.field_standing = true;
    }
    const std::string standing = heat2d::format_summary(record_of(m));
    EXPECT_NE(standing.find("pass / floor      2083333.33   (read floor: the field stood"),
              std::string::npos)
        << standing;
}

// The slowest rank's step, and one line per rank, in rank order, with its
// own step's parts, its in-cache step's speeds and its step over its own bound.
TEST(BenchFigures, PerRank) {
    const std::string s = heat2d::format_per_rank(record_of(sample()));
    for (const char* part :
         {"Slowest rank",
          "step parts        rank 1: interior 125.000 ms, bands 25.000 ms, exchange 62.500 ms\n",
          "median of ranks: interior 93.750 ms, bands 31.250 ms, exchange 125.000 ms\n",
          "step bound        8.000 us rank 1, 4.000 us median of ranks",
          "step / bound      18750.00 rank 1 against its own bound, 37500.00 against the median "
          "bound; 31250.00 median rank\n",
          "imbalance         1.20 x = 2.00 x its core's speed x 0.60 x the rest",
          "cache step alone  0.010 GLUP/s rank 1 (0.050 all at once); median of ranks 0.020"}) {
        EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
    }
    const std::string table = s.substr(s.find("Per rank"));
    EXPECT_EQ(
        table.substr(table.find('\n') + 1),
        "  rank        step    interior       bands    exchange   cache  alone  step/bound\n"
        "     0  100.000 ms   62.500 ms   37.500 ms  187.500 ms   0.025  0.020    25000.00\n"
        "     1  150.000 ms  125.000 ms   25.000 ms   62.500 ms   0.050  0.010    18750.00\n"
        "     2  125.000 ms   93.750 ms   31.250 ms  125.000 ms   0.020  0.040    62500.00\n");
}

// n passes of `base` seconds, but for the passes named in `other`.
std::vector<double> passes(std::size_t n, double base, const std::map<std::size_t, double>& other) {
    std::vector<double> v(n, base);
    for (const auto& [k, seconds] : other) {
        v[k] = seconds;
    }
    return v;
}

// n passes of `base` seconds with every `every`-th one (from the first)
// taking `seconds` instead.
std::vector<double> every_nth(std::size_t n, double base, std::size_t every, double seconds) {
    std::vector<double> v(n, base);
    for (std::size_t k = 0; k < n; k += every) {
        v[k] = seconds;
    }
    return v;
}

// n passes of `base` seconds but for `count` from `from` on, which take
// `seconds`.
std::vector<double> stretch(std::size_t n, double base, std::size_t from, std::size_t count,
                            double seconds) {
    std::vector<double> v(n, base);
    std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(from), count, seconds);
    return v;
}

// A stand-in bench record's timing of one rank from its passes, as the bench
// takes it: the span and the sample.
heat2d::rank_timing timing_of(const std::vector<double>& series) {
    heat2d::rank_timing t;
    t.pass_total = std::accumulate(series.begin(), series.end(), 0.0);
    t.pass_median = heat2d::median(series);
    t.sample = heat2d::sample_passes(series);
    return t;
}

// The estimate from stand-in samples: setup 2 s and 999,999 passes at the
// trimmed mean pass of the slowest rank; its spread from the quarters; in
// so short a sample no trim, and in one of no pass no estimate.
TEST(BenchFigures, EstimateTrimsOnlyRareExtremePasses) {
    const auto run = [](double pass) { return 2.0 + 999999.0 * pass; };
    struct row {
        const char* what;
        std::vector<std::vector<double>> ranks; // each rank's passes
        double pass;                            // the trimmed mean pass
        std::int32_t trimmed;
        double low, high; // the quarters' passes (NaN: no spread)
    };
    const row rows[] = {
        {"steady", {passes(1000, 1e-3, {})}, 1e-3, 0, 1e-3, 1e-3},
        // One stray stall of 1 s: as if it had not been.
        {"a stray stall", {passes(1000, 1e-3, {{10, 1.0}})}, 1e-3, 1, 1e-3, 1e-3},
        // A stall in a group's interior sweep is shared by its 8 passes.
        {"a stall shared by a group", {stretch(2000, 1e-3, 8, 8, 0.1)}, 1e-3, 8, 1e-3, 1e-3},
        // Common hiccups, one pass in 10 at three times the median, or one in
        // 100 at eight times: the run pays them, and so does the estimate.
        {"common hiccups", {every_nth(1000, 1e-3, 10, 3e-3)}, 1.2e-3, 0, 1.2e-3, 1.2e-3},
        {"rarer, longer hiccups", {every_nth(1000, 1e-3, 100, 8e-3)}, 1.07e-3, 0, nan, nan},
        // Long passes more often than 1 in 200: only the 5 longest go.
        {"frequent stalls",
         {every_nth(1000, 1e-3, 50, 0.05)},
         (980 * 1e-3 + 15 * 0.05) / 995,
         5,
         nan,
         nan},
        // Up to 10 x the median a pass is no stall (in binary fractions, so
        // that 10 x the median is exact); the cap takes the longest first.
        {"at 10 x the median",
         {passes(1000, 1.0 / 1024, {{3, 10.0 / 1024}})},
         1009.0 / 1024 / 1000,
         0,
         nan,
         nan},
        {"just beyond 10 x",
         {passes(1000, 1.0 / 1024, {{3, 10.001 / 1024}})},
         1.0 / 1024,
         1,
         1.0 / 1024,
         1.0 / 1024},
        {"the longest stall first",
         {passes(200, 1e-3, {{0, 0.015}, {199, 0.03}})},
         (198 * 1e-3 + 0.015) / 199,
         1,
         nan,
         nan},
        // Below 200 passes no pass is rare enough to drop.
        {"a short sample", {passes(199, 1e-3, {{0, 0.2}})}, 2e-3, 0, nan, nan},
        // The last quarter slower: the estimate takes it, the spread shows it.
        {"a slow last quarter", {stretch(8, 1e-3, 6, 2, 3e-3)}, 1.5e-3, 0, 1e-3, 3e-3},
        {"three passes", {{1e-3, 1e-3, 4e-3}}, 2e-3, 0, nan, nan},
        {"no pass", {{}}, nan, 0, nan, nan},
        // The job goes at the pace of its slowest rank, after the trim: a
        // stall on rank 0 does not make it the slowest.
        {"two ranks",
         {passes(1000, 1e-3, {{500, 2.0}}), passes(1000, 1.1e-3, {})},
         1.1e-3,
         0,
         1.1e-3,
         1.1e-3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        heat2d::bench_measurements m = sample();
        m.rank.clear();
        for (const std::vector<double>& series : r.ranks) {
            m.rank.push_back(rank_of(timing_of(series), 2.0, {nan, nan, nan, nan, nan, nan}));
        }
        m.ranks = static_cast<std::int32_t>(m.rank.size());
        m.passes = static_cast<std::int32_t>(r.ranks[0].size());
        const heat2d::figure_table t = record_of(m);
        const auto f = [&](const char* key) { return t.number(key); };
        const auto expect_near = [](double got, double want) {
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else {
                EXPECT_NEAR(got, want, 1e-12 * std::abs(want)) << want;
            }
        };
        expect_near(f("pass_seconds_trimmed_mean"), r.pass);
        EXPECT_EQ(t.count("trimmed_passes"), r.trimmed);
        expect_near(f("full_run_seconds_estimate"), run(r.pass));
        if (!std::isnan(r.low) || r.ranks[0].size() < 4) {
            expect_near(f("full_run_seconds_low"), run(r.low));
            expect_near(f("full_run_seconds_high"), run(r.high));
        } else {
            // Quarters of their own: a spread around the estimate.
            EXPECT_LE(f("full_run_seconds_low"), f("full_run_seconds_estimate"));
            EXPECT_GE(f("full_run_seconds_high"), f("full_run_seconds_estimate"));
        }
        // The untrimmed estimate keeps every pass of the longest span.
        double span = 0.0;
        for (const std::vector<double>& series : r.ranks) {
            span = std::max(span, std::accumulate(series.begin(), series.end(), 0.0));
        }
        expect_near(f("full_run_seconds_untrimmed"), m.passes > 0 ? run(span / m.passes) : nan);
    }
}

// Which passes the trim drops, one by one: the quarters of a sample keep
// only the passes that the trim kept, and its tail counts every pass.
TEST(BenchFigures, SampleQuartersLeaveOutTheTrimmedPasses) {
    const heat2d::pass_sample s = heat2d::sample_passes(
        passes(400, 1e-3, {{0, 1.0}, {100, 3e-3}, {200, 2e-3}, {300, 6e-3}, {399, 0.5}}));
    const auto near = [](double got, double want) { EXPECT_NEAR(got, want, 1e-12 * want); };
    EXPECT_EQ(s.passes, 400);
    EXPECT_EQ(s.trimmed, 2);
    near(s.mean, (395 * 1e-3 + 1.0 + 3e-3 + 2e-3 + 6e-3 + 0.5) / 400);
    near(s.trimmed_mean, (395 * 1e-3 + 3e-3 + 2e-3 + 6e-3) / 398);
    near(s.quarter_means[0], 1e-3);
    near(s.quarter_means[1], (99 * 1e-3 + 3e-3) / 100);
    near(s.quarter_means[2], (99 * 1e-3 + 2e-3) / 100);
    near(s.quarter_means[3], (98 * 1e-3 + 6e-3) / 99);
    // Over 2 x the median: 3e-3, 6e-3 and the two stalls; over 5 x: 6e-3
    // and the stalls; over 10 x: the stalls.
    EXPECT_EQ(s.tail[0], 4.0 / 400);
    EXPECT_EQ(s.tail[1], 3.0 / 400);
    EXPECT_EQ(s.tail[2], 2.0 / 400);
}

// Busy: other processes beyond the cores that the job leaves free, by more
// than half a core; a job of more ranks than cores leaves none free. The
// host takes cores when its steal time is more than half a core. Each is
// said in the warning.
TEST(BenchFigures, BusyMachine) {
    struct row {
        std::int64_t cores;
        std::int32_t ranks;
        double others;
        double steal;
        std::int64_t free;
        bool busy;
        bool stolen;
    };
    const row rows[] = {
        {15, 15, 0.4, 0.0, 0, false, false},  {15, 15, 0.6, 0.0, 0, true, false},
        {15, 2, 13.4, 0.0, 13, false, false}, {15, 2, 13.6, 0.0, 13, true, false},
        {15, 15, nan, nan, 0, false, false},  {4, 8, 0.0, 0.0, 0, false, false},
        {4, 8, 0.6, 0.0, 0, true, false},     {15, 15, 0.0, 0.4, 0, false, false},
        {15, 15, 0.0, 0.6, 0, false, true},   {15, 15, 0.6, 2.5, 0, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cores << " cores, " << r.ranks << " ranks, "
                                        << r.others << " others, " << r.steal << " steal");
        heat2d::bench_measurements m = sample();
        heat2d::machine_info info = sample_machine();
        info.cores = r.cores;
        m.host_ranks = r.ranks;
        m.other_cpu_cores = r.others;
        m.steal_cores = r.steal;
        const heat2d::figure_table f = heat2d::make_record(info, m);
        EXPECT_EQ(f.count("free_cores"), r.free);
        EXPECT_EQ(f.flag("machine_busy"), r.busy);
        EXPECT_EQ(f.flag("steal_busy"), r.stolen);
        const std::string s = heat2d::format_summary(f);
        EXPECT_EQ(s.find("warning: the machine is busy") != std::string::npos, r.busy) << s;
        EXPECT_EQ(s.find("the host took 2.50 cores of this virtual machine (steal time), so the "
                         "passes, and the estimate, are slower") != std::string::npos,
                  r.stolen && r.busy)
            << s;
        EXPECT_EQ(
            s.find("warning: the host took 0.60 cores of this virtual machine (steal time)") !=
                std::string::npos,
            r.stolen && !r.busy)
            << s;
    }
}

// A sample is too short to trust with fewer passes than a group, or shorter
// than 10 ticks of the system's clock; the summary says which.
TEST(BenchFigures, SampleTooShort) {
    struct row {
        std::int32_t passes;
        std::int32_t depth;
        double span; // the slowest rank's timed span
        double tick;
        bool too_short;
        const char* why; // in the summary's warning
    };
    const row rows[] = {
        {4, 4, 1.2, 0.01, false, nullptr},
        {4, 8, 1.2, 0.01, true, "4 passes, fewer than a group of 8"},
        {8, 8, 0.1, 0.01, false, nullptr},
        {8, 8, 0.099, 0.01, true, "99.000 ms, under 10 ticks of the system's clock"},
        {8, 8, 0.099, 0.001, false, nullptr},
        {1, 1, 2e-6, 0.01, true, "2.000 us, under 10 ticks"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.passes << " passes, depth " << r.depth << ", span "
                                        << r.span << ", tick " << r.tick);
        heat2d::bench_measurements m = sample();
        m.passes = r.passes;
        m.group_depth = r.depth;
        for (heat2d::rank_measurements& rank : m.rank) {
            rank.timing.pass_total = r.span;
        }
        m.clock_tick_seconds = r.tick;
        const heat2d::figure_table f = record_of(m);
        EXPECT_EQ(f.flag("sample_too_short"), r.too_short);
        const std::string s = heat2d::format_summary(f);
        const std::size_t warning = s.find("warning: the sample is too short to trust: ");
        EXPECT_EQ(warning != std::string::npos, r.too_short) << s;
        if (r.why != nullptr) {
            EXPECT_NE(s.find(r.why, warning), std::string::npos) << s;
        }
    }
}

// The count of passes for a sample of --seconds: whole groups, at least one,
// at most the cap in whole groups.
TEST(BenchFigures, PassesForSeconds) {
    struct row {
        double seconds;
        double pace;
        std::int32_t depth;
        std::int32_t most;
        std::int32_t passes;
    };
    const row rows[] = {
        {30.0, 1.0 / 1024, 8, 200000, 30720},
        {30.0, 0.0031, 8, 200000, 9680},
        {30.0, 0.1, 1, 200000, 300},
        {0.001, 0.1, 8, 200000, 8},
        {30.0, 1e-9, 8, 200000, 200000},
        {30.0, 1e-9, 7, 200000, 199997},
        {30.0, 0.0, 8, 200000, 8},
        {30.0, nan, 8, 200000, 8},
        {30.0, 1e-9, 8, 5, 8},
    };
    for (const row& r : rows) {
        EXPECT_EQ(heat2d::passes_for_seconds(r.seconds, r.pace, r.depth, r.most), r.passes)
            << r.seconds << " s at " << r.pace << ", depth " << r.depth << ", at most " << r.most;
    }
}

} // namespace
