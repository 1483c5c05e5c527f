// heat2d-bench's record: the run's raw measurements turned into one table of
// figures, section by section in the order of the JSON record.
#include "bench/bench_figures.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace heat2d {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double ratio(double a, double b) {
    return b > 0.0 ? a / b : nan;
}

// One measurement of every rank, in rank order.
template <class Get> std::vector<double> per_rank(const bench_measurements& m, Get get) {
    std::vector<double> values;
    for (const rank_measurements& r : m.rank) {
        values.push_back(get(r));
    }
    return values;
}

// The rank whose value comes first in `order` (largest with std::greater,
// smallest with std::less), the lower rank of a tie; -1 where no rank has a
// number. A rank without one (an exchange share of no timed span) takes no
// part, wherever it is in the rank order.
template <class Order> std::int32_t extreme_rank(const std::vector<double>& values, Order order) {
    std::int32_t best = -1;
    for (std::size_t r = 0; r < values.size(); ++r) {
        if (!std::isnan(values[r]) &&
            (best < 0 || order(values[r], values[static_cast<std::size_t>(best)]))) {
            best = static_cast<std::int32_t>(r);
        }
    }
    return best;
}

// values[r], NaN where r is no index of values.
double at_rank(const std::vector<double>& values, std::int32_t r) {
    return r >= 0 && static_cast<std::size_t>(r) < values.size()
               ? values[static_cast<std::size_t>(r)]
               : nan;
}

double largest(const std::vector<double>& values) {
    return at_rank(values, extreme_rank(values, std::greater<>{}));
}

// The median of values that all have a number; NaN for none, or where any
// is NaN (a rank that could not measure leaves the figure without one).
double median_of_every(const std::vector<double>& values) {
    const bool every =
        std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    return every ? median(values) : nan;
}

// The cells that the figures count.
struct cell_counts {
    double block;       // one rank's block, (nx + 1) x ny: its cell updates per pass
    double run;         // every rank's: the cell updates of a pass
    double cache_step;  // the plain step's in-cache block
    double cache_group; // the group path's in-cache block
};

cell_counts count_cells(const bench_measurements& m) {
    const auto cells = [](std::int32_t nx, std::int32_t ny) {
        return (static_cast<double>(nx) + 1.0) * static_cast<double>(ny);
    };
    const double block = cells(m.nx, m.ny);
    return {block, m.ranks * block, cells(m.cache_nx, m.cache_ny),
            cells(m.group_cache_nx, m.group_cache_ny)};
}

// The per-rank figures of the record: each rank's median step and its
// parts; its step bound, its block at its own in-cache plain-step speed
// measured with every rank at work (on the field of the timed passes: NaN
// when it stood still, else the finite one); its NaN step in cache, with
// every rank at work and alone. And the rank of the slowest step.
struct rank_columns {
    std::vector<double> step, interior, bands, exchange, bound, bound_ratio, cache_step_glups_nan,
        cache_step_glups_alone;
    std::int32_t slowest_step = -1;
};

rank_columns make_columns(const bench_measurements& m, const cell_counts& cells,
                          bool field_standing) {
    rank_columns c;
    c.step = per_rank(m, [](const rank_measurements& r) { return r.timing.step_median; });
    c.interior = per_rank(m, [](const rank_measurements& r) { return r.timing.interior_median; });
    c.bands = per_rank(m, [](const rank_measurements& r) { return r.timing.bands_median; });
    c.exchange = per_rank(m, [](const rank_measurements& r) { return r.timing.exchange_median; });
    c.bound = per_rank(m, [&](const rank_measurements& r) {
        const double in_cache = field_standing ? r.cache_step_nan : r.cache_step_finite;
        return ratio(in_cache * cells.block, cells.cache_step);
    });
    for (std::size_t r = 0; r < c.step.size(); ++r) {
        c.bound_ratio.push_back(ratio(c.step[r], c.bound[r]));
    }
    const auto glups = [&](double seconds) { return ratio(cells.cache_step, seconds) / 1e9; };
    c.cache_step_glups_nan =
        per_rank(m, [&](const rank_measurements& r) { return glups(r.cache_step_nan); });
    c.cache_step_glups_alone =
        per_rank(m, [&](const rank_measurements& r) { return glups(r.cache_step_alone); });
    c.slowest_step = extreme_rank(c.step, std::greater<>{});
    return c;
}

void add_run(figure_table& t, const machine_info& info, const bench_measurements& m) {
    t.add("tool", "heat2d-bench");
    t.add("schema", record_schema);
    t.add("host", info.host);
    t.add("cpu", info.cpu);
    t.add("cores", info.cores);
    t.add("mpi_library", info.mpi_library);
    // "native" where the stencil takes the vector path of AVX2 or AVX-512, as
    // the records of schema 6 and older say it.
    const build_info& b = info.build;
    t.add("compiler", b.compiler);
    t.add("build", b.kernel_path == "portable" ? "portable" : "native");
    for (const auto& [key, value] : {std::pair{"version", &b.version},
                                     {"commit", &b.commit},
                                     {"tree", &b.tree},
                                     {"build_type", &b.build_type},
                                     {"flags", &b.flags},
                                     {"kernel_path", &b.kernel_path}}) {
        t.add(key, *value);
    }
    t.add("timestamp", info.timestamp);
    for (const auto& [key, value] : {std::pair{"ranks", m.ranks},
                                     {"nx", m.nx},
                                     {"ny", m.ny},
                                     {"passes", m.passes},
                                     {"warmup_passes", m.warmup_passes},
                                     {"group_depth", m.group_depth},
                                     {"panel_columns", m.panel_columns}}) {
        t.add(key, std::int64_t{value});
    }
    t.add("field_standing",
          !m.rank.empty() && std::all_of(m.rank.begin(), m.rank.end(),
                                         [](const auto& r) { return r.field_standing; }));
}

// The passes, each figure from the ranks' own timings. A rank's pass window
// shifts from pass to pass with the waits of the exchange, so the slowest
// rank of each pass is not what the job waits for: the job advances at the
// pace of the rank whose passes take longest, and every rank's timed span is
// the job's.
void add_passes(figure_table& t, const bench_measurements& m, const cell_counts& cells,
                const rank_columns& c) {
    const double median_pass =
        largest(per_rank(m, [](const rank_measurements& r) { return r.timing.pass_median; }));
    double exchange_total = 0.0;
    double pass_total = 0.0;
    for (const rank_measurements& r : m.rank) {
        exchange_total += r.timing.exchange_total;
        pass_total += r.timing.pass_total;
    }
    t.add("pass_seconds_median", median_pass);
    t.add("pass_seconds_mean", largest(per_rank(m, [&](const rank_measurements& r) {
              return r.timing.pass_total / m.passes;
          })));
    t.add("pass_seconds_max",
          largest(per_rank(m, [](const rank_measurements& r) { return r.timing.pass_max; })));
    t.add("glups", ratio(cells.run, median_pass) / 1e9);
    t.add("effective_gbs", ratio(bytes_per_cell * cells.run, median_pass) / 1e9);
    t.add("exchange_share", ratio(exchange_total, pass_total));
    // Every rank waits in its exchange for its neighbours' steps, so the
    // spread of the steps tells how much of the exchange share is waiting,
    // and the rank that waits least tells what the trade itself costs.
    const double median_step = median(c.step);
    const double slowest_step = at_rank(c.step, c.slowest_step);
    t.add("step_seconds_rank_median", median_step);
    t.add("step_seconds_rank_max", slowest_step);
    t.add("slowest_step_rank", std::int64_t{c.slowest_step});
    t.add("step_imbalance", ratio(slowest_step, median_step));
    const std::vector<double> shares = per_rank(m, [](const rank_measurements& r) {
        return ratio(r.timing.exchange_total, r.timing.pass_total);
    });
    const std::int32_t least = extreme_rank(shares, std::less<>{});
    t.add("exchange_share_min_rank", at_rank(shares, least));
    t.add("least_exchange_rank", std::int64_t{least});
}

// Which part of the slowest rank's step makes it slow, and how much of that
// its core explains: each rank's step against its step bound. The slowest
// step over the median step is the slowest rank's bound over the median
// bound (its core) times what is left (its memory, its place in the chain,
// the program).
void add_slowest(figure_table& t, const rank_columns& c) {
    const std::int32_t s = c.slowest_step;
    t.add("step_interior_seconds_rank_median", median(c.interior));
    t.add("step_bands_seconds_rank_median", median(c.bands));
    t.add("exchange_seconds_rank_median", median(c.exchange));
    t.add("slowest_step_interior_seconds", at_rank(c.interior, s));
    t.add("slowest_step_bands_seconds", at_rank(c.bands, s));
    t.add("slowest_step_exchange_seconds", at_rank(c.exchange, s));
    const double median_bound = median_of_every(c.bound);
    const double slowest_bound = at_rank(c.bound, s);
    const double median_step = t.number("step_seconds_rank_median");
    const double slowest_step = t.number("step_seconds_rank_max");
    t.add("step_bound_seconds_rank_median", median_bound);
    t.add("slowest_step_bound_seconds", slowest_bound);
    t.add("step_bound_ratio_rank_median", ratio(median_step, median_bound));
    t.add("slowest_step_bound_ratio", ratio(slowest_step, slowest_bound));
    t.add("slowest_step_median_bound_ratio", ratio(slowest_step, median_bound));
    t.add("step_imbalance_bound", ratio(slowest_bound, median_bound));
    t.add("step_imbalance_rest",
          ratio(t.number("step_imbalance"), t.number("step_imbalance_bound")));
}

// The floors: the read floor is what a pass over a standing field needs at
// the least, the copy floor what a pass needs while every value changes.
void add_memory(figure_table& t, const bench_measurements& m, const cell_counts& cells) {
    const double pass = t.number("pass_seconds_median");
    const double read_gbs = ratio(m.read_bytes, m.read_seconds) / 1e9;
    const double read_floor = ratio(standing_bytes_per_cell * cells.run, read_gbs * 1e9);
    const double copy_normal = ratio(m.copy_bytes, m.copy_seconds_normal) / 1e9;
    const double copy_nontemporal = ratio(m.copy_bytes, m.copy_seconds_nontemporal) / 1e9;
    const double copy_floor =
        ratio(bytes_per_cell * cells.run, std::max(copy_normal, copy_nontemporal) * 1e9);
    const bool standing = t.flag("field_standing");
    const double floor = standing ? read_floor : copy_floor;
    t.add("floor", standing ? "read" : "copy");
    t.add("floor_ratio", ratio(pass, floor));
    t.add("percent_of_floor", 100.0 * ratio(floor, pass));
    t.add("read_gbs", read_gbs);
    t.add("read_floor_seconds", read_floor);
    t.add("read_floor_ratio", ratio(pass, read_floor));
    t.add("copy_gbs_normal", copy_normal);
    t.add("copy_gbs_nontemporal", copy_nontemporal);
    t.add("copy_floor_seconds", copy_floor);
    t.add("copy_floor_ratio", ratio(pass, copy_floor));
}

// Seconds per cell of one in-cache figure, the median of ranks, so that one
// rank disturbed by other work does not set the figure; a rank whose block
// gave no time (its field did not stand still) leaves it without one.
double cell_seconds(const std::vector<double>& pass_seconds, double cells) {
    std::vector<double> per_cell;
    for (const double s : pass_seconds) {
        per_cell.push_back(s / cells);
    }
    return median_of_every(per_cell);
}

// In cache: the plain step per field and alone, and the group path, against
// the arithmetic floor of a cell (kernel_vector_ops at the FMA rate) and
// the divider.
void add_cache(figure_table& t, const bench_measurements& m, const cell_counts& cells,
               const rank_columns& c) {
    const auto seconds = [&](double rank_measurements::*what) {
        return per_rank(m, [&](const rank_measurements& r) { return r.*what; });
    };
    const double finite =
        cell_seconds(seconds(&rank_measurements::cache_step_finite), cells.cache_step);
    const double nan_field =
        cell_seconds(seconds(&rank_measurements::cache_step_nan), cells.cache_step);
    const double group =
        cell_seconds(seconds(&rank_measurements::cache_group_nan), cells.cache_group);
    const double alone =
        cell_seconds(seconds(&rank_measurements::cache_step_alone), cells.cache_step);
    t.add("cache_step_glups_finite", ratio(1.0, finite) / 1e9);
    t.add("cache_step_glups_nan", ratio(1.0, nan_field) / 1e9);
    t.add("cache_group_glups_nan", ratio(1.0, group) / 1e9);
    t.add("cache_step_glups_alone", ratio(1.0, alone) / 1e9);
    t.add("slowest_step_cache_step_glups", at_rank(c.cache_step_glups_nan, c.slowest_step));
    t.add("slowest_step_cache_step_glups_alone", at_rank(c.cache_step_glups_alone, c.slowest_step));
    t.add("vector_width", std::int64_t{m.vector_width});
    const double fma = median(seconds(&rank_measurements::fma_seconds));
    const double floor_cell = ratio(kernel_vector_ops * fma, m.vector_width);
    t.add("fma_ns", fma * 1e9);
    t.add("arithmetic_floor_ns_per_cell", floor_cell * 1e9);
    for (const auto& [field, cell] :
         {std::pair{"finite", finite}, {"nan", nan_field}, {"group", group}}) {
        t.add(std::string("arithmetic_floor_ratio_") + field, ratio(cell, floor_cell));
    }
    const double divide = median(seconds(&rank_measurements::divide_seconds));
    t.add("divide_ns", divide * 1e9);
    // The row kernel makes four divisions per cell (two by hx, two by hy).
    t.add("divider_floor_ratio", ratio(finite, 4.0 * divide));
    std::int64_t subnormals = 0;
    for (const rank_measurements& r : m.rank) {
        subnormals += r.cache_subnormals;
    }
    t.add("cache_subnormals", subnormals);
}

// The sample and the estimate: setup + the run's passes at the trimmed mean
// pass of the rank whose passes set the job's pace, and the same at each
// quarter's pace for its spread. Every rank's pass holds its waits for the
// others, so the ranks' means differ little; the longest is the job's.
void add_estimate(figure_table& t, const bench_measurements& m) {
    const double setup =
        largest(per_rank(m, [](const rank_measurements& r) { return r.setup_seconds; }));
    const auto run = [&](double pass) {
        return setup + static_cast<double>(m.full_run_passes) * pass;
    };
    const double sample_seconds = t.number("pass_seconds_mean") * m.passes;
    t.add("setup_seconds", setup);
    t.add("sample_target_seconds", m.sample_target_seconds);
    t.add("sample_seconds", sample_seconds);
    t.add("sample_too_short",
          m.passes < m.group_depth || !(sample_seconds >= sample_min_ticks * m.clock_tick_seconds));
    const std::int32_t pace = extreme_rank(
        per_rank(m, [](const rank_measurements& r) { return r.timing.sample.trimmed_mean; }),
        std::greater<>{});
    const pass_sample none;
    const pass_sample& s = pace < 0 ? none : m.rank[static_cast<std::size_t>(pace)].timing.sample;
    t.add("pass_seconds_trimmed_mean", s.trimmed_mean);
    t.add("trimmed_passes", std::int64_t{s.trimmed});
    for (std::size_t k = 0; k < tail_factors.size(); ++k) {
        t.add("passes_over_" + std::to_string(tail_factors[k]) + "x_median", s.tail[k]);
    }
    std::array<double, 4> quarters{};
    for (std::size_t q = 0; q < quarters.size(); ++q) {
        quarters[q] = largest(per_rank(
            m, [&](const rank_measurements& r) { return r.timing.sample.quarter_means[q]; }));
    }
    const bool spread =
        std::none_of(quarters.begin(), quarters.end(), [](double q) { return std::isnan(q); });
    const auto [low, high] = std::minmax_element(quarters.begin(), quarters.end());
    t.add("full_run_passes", std::int64_t{m.full_run_passes});
    t.add("full_run_seconds_estimate", run(s.trimmed_mean));
    t.add("full_run_seconds_low", spread ? run(*low) : nan);
    t.add("full_run_seconds_high", spread ? run(*high) : nan);
    t.add("full_run_seconds_untrimmed", run(t.number("pass_seconds_mean")));
}

// The floor of a full run: half of its passes over the job's largest block
// (every rank's has the block's cells) at the fastest time per cell that the
// bench measured in cache, the least of the plain step on either field and
// the group path. A pass over a block far larger than the cache cannot go
// at its in-cache speed, let alone twice it: a report of a full run below
// the floor is no run of this program on these cores. NaN where no in-cache
// figure has a number.
void add_floor(figure_table& t, const bench_measurements& m, const cell_counts& cells) {
    double fastest = nan;
    for (const char* key :
         {"cache_step_glups_finite", "cache_step_glups_nan", "cache_group_glups_nan"}) {
        const double rate = t.number(key);
        if (rate > 0.0 && (std::isnan(fastest) || rate > fastest)) {
            fastest = rate;
        }
    }
    const double cell_seconds = ratio(1.0, fastest * 1e9);
    t.add("full_run_floor_seconds",
          0.5 * static_cast<double>(m.full_run_passes) * cells.block * cell_seconds);
}

// Rank 0's host over the load's span: the cores that the job leaves free
// (none when it has more ranks than cores), whether the other processes
// took more than those and busy_margin_cores besides, and whether the host
// took more than busy_margin_cores of a virtual machine's cores.
void add_load(figure_table& t, const machine_info& info, const bench_measurements& m) {
    const std::int64_t free = std::max<std::int64_t>(info.cores - m.host_ranks, 0);
    t.add("other_cpu_cores", m.other_cpu_cores);
    t.add("free_cores", free);
    t.add("machine_busy", m.other_cpu_cores > static_cast<double>(free) + busy_margin_cores);
    t.add("host_ranks", std::int64_t{m.host_ranks});
    t.add("steal_cores", m.steal_cores);
    t.add("steal_busy", m.steal_cores > busy_margin_cores);
    t.add("load_seconds", m.load_seconds);
}

void add_per_rank(figure_table& t, const rank_columns& c) {
    for (const auto& [key, column] : {std::pair{"rank_step_seconds", &c.step},
                                      {"rank_interior_seconds", &c.interior},
                                      {"rank_bands_seconds", &c.bands},
                                      {"rank_exchange_seconds", &c.exchange},
                                      {"rank_step_bound_seconds", &c.bound},
                                      {"rank_step_bound_ratio", &c.bound_ratio},
                                      {"rank_cache_step_glups_nan", &c.cache_step_glups_nan},
                                      {"rank_cache_step_glups_alone", &c.cache_step_glups_alone}}) {
        t.add(key, *column);
    }
}

} // namespace

figure_table make_record(const machine_info& info, const bench_measurements& m) {
    figure_table t;
    add_run(t, info, m);
    const cell_counts cells = count_cells(m);
    const rank_columns columns = make_columns(m, cells, t.flag("field_standing"));
    add_passes(t, m, cells, columns);
    add_slowest(t, columns);
    add_memory(t, m, cells);
    add_cache(t, m, cells, columns);
    add_estimate(t, m);
    add_floor(t, m, cells);
    add_load(t, info, m);
    add_per_rank(t, columns);
    return t;
}

} // namespace heat2d
