// heat2d-bench's figures from its raw measurements, and their JSON and
// duration texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bench_figures.hpp"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Measurements whose figures can be worked out by hand: 2 ranks of 4 x 10
// cells, so 80 cells per pass.
heat2d::bench_measurements sample() {
    heat2d::bench_measurements m;
    m.ranks = 2;
    m.nx = 3;
    m.ny = 10;
    m.passes = 4;
    m.warmup_passes = 3;
    m.full_run_passes = 999999;
    // Rank 0 waits for rank 1 in its exchange; rank 1 steps the slowest and
    // has the longest span, 1.2 s over 4 passes.
    m.rank_timings = {
        {.pass_median = 0.25,
         .pass_max = 0.5,
         .pass_total = 1.0,
         .step_median = 0.1,
         .exchange_total = 0.75},
        {.pass_median = 0.2,
         .pass_max = 0.4,
         .pass_total = 1.2,
         .step_median = 0.15,
         .exchange_total = 0.25},
    };
    m.copy_bytes = 1e9;
    m.copy_seconds_normal = 0.5;
    m.copy_seconds_nontemporal = 0.25;
    m.copy_repeats = 5;
    m.nontemporal_store = "_mm_stream_pd";
    m.cache_nx = 3;
    m.cache_ny = 10; // 40 cells per in-cache pass
    m.cache_pass_seconds = {4e-6, 8e-6, 2e-6};
    m.divide_seconds = {2.5e-9, 1e-9, 5e-9};
    m.setup_seconds = 2.0;
    return m;
}

heat2d::machine_info sample_machine() {
    heat2d::machine_info info;
    info.host = "node\"7\\";
    info.cpu = "Some CPU @ 2.00GHz";
    info.cores = 15;
    info.mpi_library = "Open MPI v4.1.4, package: Debian OpenMPI";
    info.compiler = "12.2.0";
    info.build = "portable";
    info.timestamp = "2024-05-01T12:34:56Z";
    return info;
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
    const heat2d::bench_figures f = heat2d::derive_figures(sample());
    EXPECT_EQ(f.cells, 80.0);
    // Each pass figure is the largest of the ranks', whichever rank it is.
    EXPECT_EQ(f.pass_seconds_median, 0.25);
    EXPECT_DOUBLE_EQ(f.pass_seconds_mean, 0.3);
    EXPECT_EQ(f.pass_seconds_max, 0.5);
    EXPECT_DOUBLE_EQ(f.glups, 80.0 / 0.25 / 1e9);
    EXPECT_DOUBLE_EQ(f.effective_gbs, 24.0 * 80.0 / 0.25 / 1e9);
    // 1 s of exchange in 2.2 s of passes over both ranks.
    EXPECT_DOUBLE_EQ(f.exchange_share, 1.0 / 2.2);
    EXPECT_DOUBLE_EQ(f.step_seconds_rank_median, 0.125);
    EXPECT_EQ(f.step_seconds_rank_max, 0.15);
    EXPECT_EQ(f.slowest_step_rank, 1);
    EXPECT_DOUBLE_EQ(f.step_imbalance, 0.15 / 0.125);
    EXPECT_DOUBLE_EQ(f.exchange_share_min_rank, 0.25 / 1.2);
    EXPECT_EQ(f.least_exchange_rank, 1);
    EXPECT_DOUBLE_EQ(f.copy_gbs_normal, 2.0);
    EXPECT_DOUBLE_EQ(f.copy_gbs_nontemporal, 4.0);
    // The floor takes the better of the two copies.
    EXPECT_DOUBLE_EQ(f.memory_floor_seconds, 24.0 * 80.0 / 4e9);
    EXPECT_DOUBLE_EQ(f.floor_ratio, 0.25 / (24.0 * 80.0 / 4e9));
    EXPECT_DOUBLE_EQ(f.percent_of_floor, 100.0 * (24.0 * 80.0 / 4e9) / 0.25);
    // Per cell 1e-7, 2e-7 and 5e-8 s: the median rank and both extremes.
    EXPECT_DOUBLE_EQ(f.cache_kernel_glups_per_rank, 0.01);
    EXPECT_DOUBLE_EQ(f.cache_kernel_glups_min, 0.005);
    EXPECT_DOUBLE_EQ(f.cache_kernel_glups_max, 0.02);
    EXPECT_DOUBLE_EQ(f.divide_ns, 2.5);
    EXPECT_DOUBLE_EQ(f.divider_floor_ratio, 1e-7 / (4.0 * 2.5e-9));
    EXPECT_EQ(f.setup_seconds, 2.0);
    // The estimate goes at the job's pace, the mean pass.
    EXPECT_DOUBLE_EQ(f.full_run_seconds_estimate, 2.0 + 999999.0 * 0.3);

    // A copy that is better with ordinary stores sets the floor instead.
    heat2d::bench_measurements m = sample();
    m.copy_seconds_normal = 0.125;
    EXPECT_DOUBLE_EQ(heat2d::derive_figures(m).memory_floor_seconds, 24.0 * 80.0 / 8e9);
}

// Three ranks whose extremes all sit on different ranks: the longest median
// pass on rank 1, the longest span on rank 0, the longest pass and the
// slowest step on rank 2, the least exchange share on rank 0 (but the least
// exchange time on rank 2). Whatever the rank order, the figures are the same
// and the rank ids follow their rank; a rank with no timed span (no exchange
// share) changes nothing, first or last.
TEST(BenchFigures, RankFiguresDoNotDependOnTheRankOrder) {
    const std::vector<heat2d::rank_timing> ranks = {
        {.pass_median = 0.2,
         .pass_max = 0.7,
         .pass_total = 2.0,
         .step_median = 0.12,
         .exchange_total = 0.3},
        {.pass_median = 0.3,
         .pass_max = 0.6,
         .pass_total = 1.6,
         .step_median = 0.1,
         .exchange_total = 0.4},
        {.pass_median = 0.25,
         .pass_max = 0.9,
         .pass_total = 1.0,
         .step_median = 0.2,
         .exchange_total = 0.2},
    };
    const heat2d::rank_timing idle{};
    struct order {
        int shift;      // rank r goes to rank r + shift (mod 3)
        int idle_ranks; // idle ranks put in front
        bool idle_last; // an idle rank put at the end
    };
    for (const order o : {order{0, 0, false}, order{1, 0, false}, order{2, 0, false},
                          order{0, 1, false}, order{2, 0, true}}) {
        heat2d::bench_measurements m = sample();
        m.rank_timings.assign(static_cast<std::size_t>(o.idle_ranks), idle);
        for (int r = 0; r < 3; ++r) {
            m.rank_timings.push_back(ranks[static_cast<std::size_t>((r + 3 - o.shift) % 3)]);
        }
        if (o.idle_last) {
            m.rank_timings.push_back(idle);
        }
        const auto rank_of = [&](int r) { return o.idle_ranks + (r + o.shift) % 3; };
        const heat2d::bench_figures f = heat2d::derive_figures(m);
        SCOPED_TRACE(testing::Message() << "shift " << o.shift << ", idle in front " << o.idle_ranks
                                        << ", idle last " << o.idle_last);
        EXPECT_EQ(f.pass_seconds_median, 0.3);
        EXPECT_EQ(f.pass_seconds_mean, 0.5); // 2 s over 4 passes
        EXPECT_EQ(f.pass_seconds_max, 0.9);
        EXPECT_DOUBLE_EQ(f.full_run_seconds_estimate, 2.0 + 999999.0 * 0.5);
        EXPECT_DOUBLE_EQ(f.exchange_share, 0.9 / 4.6);
        EXPECT_EQ(f.step_seconds_rank_max, 0.2);
        EXPECT_EQ(f.slowest_step_rank, rank_of(2));
        EXPECT_EQ(f.exchange_share_min_rank, 0.3 / 2.0);
        EXPECT_EQ(f.least_exchange_rank, rank_of(0));
        if (o.idle_ranks == 0 && !o.idle_last) {
            // The median of the ranks' steps, not their mean (0.14).
            EXPECT_EQ(f.step_seconds_rank_median, 0.12);
            EXPECT_DOUBLE_EQ(f.step_imbalance, 0.2 / 0.12);
        }
    }
}

TEST(BenchFigures, MissingMeasurementsGiveNoNumber) {
    heat2d::bench_measurements m = sample();
    m.rank_timings.clear();
    m.copy_seconds_normal = m.copy_seconds_nontemporal = 0.0;
    const heat2d::bench_figures f = heat2d::derive_figures(m);
    for (double v : {f.pass_seconds_median, f.pass_seconds_mean, f.pass_seconds_max, f.glups,
                     f.exchange_share, f.step_seconds_rank_median, f.step_seconds_rank_max,
                     f.step_imbalance, f.exchange_share_min_rank, f.copy_gbs_normal,
                     f.memory_floor_seconds, f.floor_ratio, f.full_run_seconds_estimate}) {
        EXPECT_FALSE(std::isfinite(v)) << v;
    }
    EXPECT_EQ(f.slowest_step_rank, -1);
    EXPECT_EQ(f.least_exchange_rank, -1);
    EXPECT_EQ(heat2d::json_number(f.floor_ratio), "null");
}

TEST(BenchFigures, JsonTexts) {
    EXPECT_EQ(heat2d::json_string("plain"), "\"plain\"");
    EXPECT_EQ(heat2d::json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(heat2d::json_string("Xeon\xc2\xae"), "\"Xeon\xc2\xae\""); // UTF-8 passes through

    struct row {
        double value;
        const char* text;
    };
    const row rows[] = {
        {0.1, "0.1"},     {3.0, "3"},        {-2.5, "-2.5"},
        {1e-05, "1e-05"}, {1e300, "1e+300"}, {0.1 + 0.2, "0.30000000000000004"},
        {inf, "null"},    {-inf, "null"},    {nan, "null"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(heat2d::json_number(r.value), r.text) << r.value;
        if (std::isfinite(r.value)) {
            EXPECT_EQ(std::strtod(r.text, nullptr), r.value);
        }
    }
}

TEST(BenchFigures, JsonRecordHasTheContractKeysInOrder) {
    const heat2d::bench_measurements m = sample();
    const std::string json = heat2d::format_json(sample_machine(), m, heat2d::derive_figures(m));
    EXPECT_EQ(
        json,
        "{\"tool\": \"heat2d-bench\", \"schema\": 2, \"host\": \"node\\\"7\\\\\", "
        "\"cpu\": \"Some CPU @ 2.00GHz\", \"cores\": 15, "
        "\"mpi_library\": \"Open MPI v4.1.4, package: Debian OpenMPI\", "
        "\"compiler\": \"12.2.0\", \"build\": \"portable\", "
        "\"timestamp\": \"2024-05-01T12:34:56Z\", \"ranks\": 2, \"nx\": 3, \"ny\": 10, "
        "\"passes\": 4, \"warmup_passes\": 3, \"pass_seconds_median\": 0.25, "
        "\"pass_seconds_mean\": 0.3, \"pass_seconds_max\": 0.5, \"glups\": 3.2e-07, "
        "\"effective_gbs\": 7.68e-06, \"exchange_share\": 0.45454545454545453, "
        "\"step_seconds_rank_median\": 0.125, \"step_seconds_rank_max\": 0.15, "
        "\"slowest_step_rank\": 1, \"step_imbalance\": 1.2, "
        "\"exchange_share_min_rank\": 0.20833333333333334, \"least_exchange_rank\": 1, "
        "\"copy_gbs_normal\": 2, \"copy_gbs_nontemporal\": 4, "
        "\"memory_floor_seconds\": 4.8e-07, \"floor_ratio\": 520833.3333333334, "
        "\"percent_of_floor\": 0.00019199999999999998, \"cache_kernel_glups_per_rank\": 0.01, "
        "\"divide_ns\": 2.5, \"divider_floor_ratio\": 10, \"setup_seconds\": 2, "
        "\"full_run_seconds_estimate\": 300001.7}");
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
    const heat2d::bench_figures f = heat2d::derive_figures(m);
    const std::string s = heat2d::format_summary(sample_machine(), m, f);
    for (const char* part :
         {"2 ranks, 4 x 10 cells per rank", "4 timed passes after 3 warm-up",
          "median pass       250.000 ms", "mean pass         300.000 ms",
          "max pass          500.000 ms", "0.000 GLUP/s", "exchange share    45.5 %",
          "step per rank     125.000 ms median rank, 150.000 ms slowest (rank 1): 1.20 x",
          "least exchange    20.8 %   (rank 1,", "normal stores     2.00 GB/s",
          "non-temporal      4.00 GB/s   (_mm_stream_pd", "memory floor      0.480 us per pass",
          "pass / floor      520833.33", "kernel rate       0.010 GLUP/s per rank",
          "slowest 0.005, fastest 0.020", "division          2.500 ns per double",
          "kernel / divider  10.00", "Setup               2.000 s",
          "Full run estimate   3 d 11 h"}) {
        EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
    }
    EXPECT_EQ(s.find("subnormal"), std::string::npos);
    m.cache_subnormals = 12;
    EXPECT_NE(heat2d::format_summary(sample_machine(), m, f).find("12 subnormal values"),
              std::string::npos);
}

} // namespace
