// heat2d-bench's figures and their two printed forms.
#include "bench_figures.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace heat2d {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// printf into a std::string; the compiler checks each format against its
// arguments.
[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::vsnprintf(s.data(), s.size() + 1, format, again);
    va_end(again);
    return s;
}

double ratio(double a, double b) {
    return b > 0.0 ? a / b : nan;
}

// A time with a unit that keeps three decimals meaningful.
std::string seconds_text(double s) {
    if (!std::isfinite(s)) {
        return "n/a";
    }
    if (s >= 1.0) {
        return text("%.3f s", s);
    }
    if (s >= 1e-3) {
        return text("%.3f ms", s * 1e3);
    }
    return text("%.3f us", s * 1e6);
}

} // namespace

const char* floor_name(floor_kind kind) noexcept {
    return kind == floor_kind::read ? "read" : "copy";
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return nan;
    }
    const std::size_t n = values.size();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), middle, values.end());
    const double upper = *middle;
    if (n % 2 == 1) {
        return upper;
    }
    const double lower = *std::max_element(values.begin(), middle);
    return lower + (upper - lower) / 2.0;
}

namespace {

// The passes: each figure from the ranks' own timings.
void derive_pass_figures(const bench_measurements& m, bench_figures& f) {
    // A rank's pass window shifts from pass to pass with the waits of the
    // exchange, so the slowest rank of each pass is not what the job waits
    // for: the job advances at the pace of the rank whose passes take
    // longest, and every rank's timed span is the job's.
    std::vector<double> step_medians;
    double exchange_total = 0.0;
    double pass_total = 0.0;
    f.pass_seconds_median = f.pass_seconds_mean = f.pass_seconds_max = nan;
    f.step_seconds_rank_max = f.exchange_share_min_rank = nan;
    // A rank without a number (an exchange share of no timed span) takes no
    // part, wherever it is in the rank order; the figure stays NaN until a
    // rank has one, and a tie keeps the lower rank.
    const auto beyond = [](double value, double figure, bool larger) {
        return !std::isnan(value) &&
               (std::isnan(figure) || (larger ? value > figure : value < figure));
    };
    for (std::size_t r = 0; r < m.rank_timings.size(); ++r) {
        const rank_timing& t = m.rank_timings[r];
        const auto rank = static_cast<std::int32_t>(r);
        const auto raise = [&](double& figure, double value) {
            if (beyond(value, figure, true)) {
                figure = value;
            }
        };
        raise(f.pass_seconds_median, t.pass_median);
        raise(f.pass_seconds_mean, t.pass_total / m.passes);
        raise(f.pass_seconds_max, t.pass_max);
        if (beyond(t.step_median, f.step_seconds_rank_max, true)) {
            f.step_seconds_rank_max = t.step_median;
            f.slowest_step_rank = rank;
        }
        const double share = ratio(t.exchange_total, t.pass_total);
        if (beyond(share, f.exchange_share_min_rank, false)) {
            f.exchange_share_min_rank = share;
            f.least_exchange_rank = rank;
        }
        step_medians.push_back(t.step_median);
        exchange_total += t.exchange_total;
        pass_total += t.pass_total;
    }
    f.glups = ratio(f.cells, f.pass_seconds_median) / 1e9;
    f.effective_gbs = ratio(bytes_per_cell * f.cells, f.pass_seconds_median) / 1e9;
    f.exchange_share = ratio(exchange_total, pass_total);
    // Every rank waits in its exchange for its neighbours' steps, so the
    // spread of the steps tells how much of the exchange share is waiting,
    // and the rank that waits least tells what the trade itself costs.
    f.step_seconds_rank_median = median(step_medians);
    f.step_imbalance = ratio(f.step_seconds_rank_max, f.step_seconds_rank_median);
}

// The read floor is what a pass over a standing field needs at the least,
// the copy floor what a pass needs while every value changes.
void derive_memory_figures(const bench_measurements& m, bench_figures& f) {
    f.read_gbs = ratio(m.read_bytes, m.read_seconds) / 1e9;
    f.read_floor_seconds = ratio(standing_bytes_per_cell * f.cells, f.read_gbs * 1e9);
    f.read_floor_ratio = ratio(f.pass_seconds_median, f.read_floor_seconds);
    f.copy_gbs_normal = ratio(m.copy_bytes, m.copy_seconds_normal) / 1e9;
    f.copy_gbs_nontemporal = ratio(m.copy_bytes, m.copy_seconds_nontemporal) / 1e9;
    const double best_gbs = std::max(f.copy_gbs_normal, f.copy_gbs_nontemporal);
    f.copy_floor_seconds = ratio(bytes_per_cell * f.cells, best_gbs * 1e9);
    f.copy_floor_ratio = ratio(f.pass_seconds_median, f.copy_floor_seconds);
    f.floor = m.field_standing ? floor_kind::read : floor_kind::copy;
    const double floor_seconds =
        f.floor == floor_kind::read ? f.read_floor_seconds : f.copy_floor_seconds;
    f.floor_ratio = ratio(f.pass_seconds_median, floor_seconds);
    f.percent_of_floor = 100.0 * ratio(floor_seconds, f.pass_seconds_median);
}

// Seconds per cell of one in-cache figure, the median of ranks, and its rate
// at the median, slowest and fastest rank. A rank whose block gave no time
// (its NaN field did not stand still) leaves the figure without a number.
double cache_rate(const std::vector<double>& pass_seconds, double cells, double& glups, double& lo,
                  double& hi) {
    std::vector<double> per_cell;
    for (double s : pass_seconds) {
        per_cell.push_back(s / cells);
    }
    const bool every_rank =
        std::none_of(per_cell.begin(), per_cell.end(), [](double c) { return std::isnan(c); });
    const double cell_seconds = every_rank ? median(per_cell) : nan;
    glups = ratio(1.0, cell_seconds) / 1e9;
    lo = hi = nan;
    if (every_rank && !per_cell.empty()) {
        const auto [fast, slow] = std::minmax_element(per_cell.begin(), per_cell.end());
        lo = ratio(1.0, *slow) / 1e9;
        hi = ratio(1.0, *fast) / 1e9;
    }
    return cell_seconds;
}

// Ranks are summarised by their median, per cell, per operation and per
// division, so that one rank disturbed by other work does not set the
// figure.
void derive_cache_figures(const bench_measurements& m, bench_figures& f) {
    const double step_cells = (static_cast<double>(m.cache_nx) + 1.0) * m.cache_ny;
    const double group_cells = (static_cast<double>(m.group_cache_nx) + 1.0) * m.group_cache_ny;
    const double finite_cell =
        cache_rate(m.cache_pass_seconds_finite, step_cells, f.cache_kernel_glups_finite,
                   f.cache_kernel_glups_finite_min, f.cache_kernel_glups_finite_max);
    const double nan_cell =
        cache_rate(m.cache_pass_seconds_nan, step_cells, f.cache_kernel_glups_nan,
                   f.cache_kernel_glups_nan_min, f.cache_kernel_glups_nan_max);
    const double group_cell =
        cache_rate(m.cache_group_pass_seconds_nan, group_cells, f.cache_group_glups_nan,
                   f.cache_group_glups_nan_min, f.cache_group_glups_nan_max);
    const double fma_seconds = median(m.fma_seconds);
    f.fma_ns = fma_seconds * 1e9;
    const double floor_cell = ratio(kernel_vector_ops * fma_seconds, m.vector_width);
    f.arithmetic_floor_ns_per_cell = floor_cell * 1e9;
    f.arithmetic_floor_ratio_finite = ratio(finite_cell, floor_cell);
    f.arithmetic_floor_ratio_nan = ratio(nan_cell, floor_cell);
    f.arithmetic_floor_ratio_group = ratio(group_cell, floor_cell);
    const double divide_seconds = median(m.divide_seconds);
    f.divide_ns = divide_seconds * 1e9;
    // The kernel makes four divisions per cell (two by hx, two by hy).
    f.divider_floor_ratio = ratio(finite_cell, 4.0 * divide_seconds);
}

} // namespace

bench_figures derive_figures(const bench_measurements& m) {
    bench_figures f;
    f.cells = static_cast<double>(m.ranks) * (static_cast<double>(m.nx) + 1.0) *
              static_cast<double>(m.ny);
    derive_pass_figures(m, f);
    derive_memory_figures(m, f);
    derive_cache_figures(m, f);
    f.setup_seconds = m.setup_seconds;
    f.full_run_seconds_estimate =
        m.setup_seconds + static_cast<double>(m.full_run_passes) * f.pass_seconds_mean;
    return f;
}

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += text("\\u%04x", static_cast<unsigned>(u));
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string json_number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string format_json(const machine_info& info, const bench_measurements& m,
                        const bench_figures& f) {
    std::string out = "{";
    bool first = true;
    const auto key = [&](const char* name, const std::string& value) {
        out += first ? "" : ", ";
        first = false;
        out += json_string(name);
        out += ": ";
        out += value;
    };
    const auto integer = [](std::int64_t n) { return std::to_string(n); };
    key("tool", json_string("heat2d-bench"));
    key("schema", integer(5));
    key("host", json_string(info.host));
    key("cpu", json_string(info.cpu));
    key("cores", integer(info.cores));
    key("mpi_library", json_string(info.mpi_library));
    key("compiler", json_string(info.compiler));
    key("build", json_string(info.build));
    key("timestamp", json_string(info.timestamp));
    key("ranks", integer(m.ranks));
    key("nx", integer(m.nx));
    key("ny", integer(m.ny));
    key("passes", integer(m.passes));
    key("warmup_passes", integer(m.warmup_passes));
    key("group_depth", integer(m.group_depth));
    key("panel_columns", integer(m.panel_columns));
    key("field_standing", m.field_standing ? "true" : "false");
    key("pass_seconds_median", json_number(f.pass_seconds_median));
    key("pass_seconds_mean", json_number(f.pass_seconds_mean));
    key("pass_seconds_max", json_number(f.pass_seconds_max));
    key("glups", json_number(f.glups));
    key("effective_gbs", json_number(f.effective_gbs));
    key("exchange_share", json_number(f.exchange_share));
    key("step_seconds_rank_median", json_number(f.step_seconds_rank_median));
    key("step_seconds_rank_max", json_number(f.step_seconds_rank_max));
    key("slowest_step_rank", integer(f.slowest_step_rank));
    key("step_imbalance", json_number(f.step_imbalance));
    key("exchange_share_min_rank", json_number(f.exchange_share_min_rank));
    key("least_exchange_rank", integer(f.least_exchange_rank));
    key("floor", json_string(floor_name(f.floor)));
    key("floor_ratio", json_number(f.floor_ratio));
    key("percent_of_floor", json_number(f.percent_of_floor));
    key("read_gbs", json_number(f.read_gbs));
    key("read_floor_seconds", json_number(f.read_floor_seconds));
    key("read_floor_ratio", json_number(f.read_floor_ratio));
    key("copy_gbs_normal", json_number(f.copy_gbs_normal));
    key("copy_gbs_nontemporal", json_number(f.copy_gbs_nontemporal));
    key("copy_floor_seconds", json_number(f.copy_floor_seconds));
    key("copy_floor_ratio", json_number(f.copy_floor_ratio));
    key("cache_kernel_glups_finite", json_number(f.cache_kernel_glups_finite));
    key("cache_kernel_glups_nan", json_number(f.cache_kernel_glups_nan));
    key("cache_group_glups_nan", json_number(f.cache_group_glups_nan));
    key("vector_width", integer(m.vector_width));
    key("fma_ns", json_number(f.fma_ns));
    key("arithmetic_floor_ns_per_cell", json_number(f.arithmetic_floor_ns_per_cell));
    key("arithmetic_floor_ratio_finite", json_number(f.arithmetic_floor_ratio_finite));
    key("arithmetic_floor_ratio_nan", json_number(f.arithmetic_floor_ratio_nan));
    key("arithmetic_floor_ratio_group", json_number(f.arithmetic_floor_ratio_group));
    key("divide_ns", json_number(f.divide_ns));
    key("divider_floor_ratio", json_number(f.divider_floor_ratio));
    key("setup_seconds", json_number(f.setup_seconds));
    key("full_run_seconds_estimate", json_number(f.full_run_seconds_estimate));
    out += "}";
    return out;
}

std::string format_duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return "unknown";
    }
    // Each branch decides on the value as it will be shown, so that rounding
    // never prints "60 s" or "60 min".
    if (seconds < 0.9995) {
        return text("%.0f ms", seconds * 1e3);
    }
    if (seconds < 59.95) {
        return text("%.1f s", seconds);
    }
    const long long s = std::llround(seconds);
    if (s < 3600) {
        return text("%lld min %lld s", s / 60, s % 60);
    }
    const long long min = std::llround(seconds / 60.0);
    if (min < 24 * 60) {
        return text("%lld h %lld min", min / 60, min % 60);
    }
    const long long h = std::llround(seconds / 3600.0);
    return text("%lld d %lld h", h / 24, h % 24);
}

namespace {

std::string summary_header(const machine_info& info, const bench_measurements& m) {
    std::string s;
    s += text("heat2d-bench: %d ranks, %d x %d cells per rank (nx %d, ny %d), %d timed passes "
              "after %d warm-up\n",
              m.ranks, m.nx + 1, m.ny, m.nx, m.ny, m.passes, m.warmup_passes);
    s += text("  on %s (%s, %lld cores online); %s\n", info.host.c_str(), info.cpu.c_str(),
              static_cast<long long>(info.cores), info.mpi_library.c_str());
    s += text("  compiler %s, %s build; %s\n", info.compiler.c_str(), info.build.c_str(),
              info.timestamp.c_str());
    if (m.group_depth > 1 && m.panel_columns > 0) {
        s += text("  groups of %d passes, panels of %d columns\n", m.group_depth, m.panel_columns);
    } else if (m.group_depth > 1) {
        s += text("  groups of %d passes, whole rows\n", m.group_depth);
    } else {
        s += "  plain passes\n";
    }
    return s;
}

std::string summary_passes(const bench_figures& f) {
    std::string s = "Passes (each rank timing its own at the points of the pass schedule)\n";
    s += text("  median pass       %s   (the slowest rank's median)\n",
              seconds_text(f.pass_seconds_median).c_str());
    s += text("  mean pass         %s   (timed span / passes: the job's pace)\n",
              seconds_text(f.pass_seconds_mean).c_str());
    s += text("  max pass          %s   (the longest pass of any rank)\n",
              seconds_text(f.pass_seconds_max).c_str());
    s += text("  cell updates      %.3f GLUP/s   (10^9 cells per second, %.4g cells per pass)\n",
              f.glups, f.cells);
    s += text("  effective         %.2f GB/s   (%.0f bytes per cell at the median pass)\n",
              f.effective_gbs, bytes_per_cell);
    s += text("  exchange share    %.1f %%   (of pass time in the row exchange, waiting "
              "included)\n",
              100.0 * f.exchange_share);
    s += text("  step per rank     %s median rank, %s slowest (rank %d): %.2f x\n",
              seconds_text(f.step_seconds_rank_median).c_str(),
              seconds_text(f.step_seconds_rank_max).c_str(), f.slowest_step_rank, f.step_imbalance);
    s += text("  least exchange    %.1f %%   (rank %d, which waits least for its neighbours)\n",
              100.0 * f.exchange_share_min_rank, f.least_exchange_rank);
    return s;
}

std::string summary_memory(const bench_measurements& m, const bench_figures& f) {
    const double best_copy_gbs = std::max(f.copy_gbs_normal, f.copy_gbs_nontemporal);
    const bool standing = f.floor == floor_kind::read;
    std::string s =
        text("Memory (every rank at once over its two grids, best of %d)\n", m.copy_repeats);
    s += text("  read only         %.2f GB/s   (bytes read per second, all ranks)\n", f.read_gbs);
    s += text("  copy, normal      %.2f GB/s   (bytes read + written per second, all ranks)\n",
              f.copy_gbs_normal);
    s += text("  copy, streaming   %.2f GB/s   (%s, bypassing the caches)\n",
              f.copy_gbs_nontemporal, m.nontemporal_store.c_str());
    s += text("  read floor        %s per pass   (%.0f bytes per cell at %.2f GB/s: read u)\n",
              seconds_text(f.read_floor_seconds).c_str(), standing_bytes_per_cell, f.read_gbs);
    s += text("  copy floor        %s per pass   (%.0f bytes per cell at %.2f GB/s: read u, "
              "write u_new and u)\n",
              seconds_text(f.copy_floor_seconds).c_str(), bytes_per_cell, best_copy_gbs);
    s += text("  pass / floor      %.2f   (%s floor: %s; %.0f %% of its speed)\n", f.floor_ratio,
              floor_name(f.floor),
              standing ? "the field stood still in the timed passes"
                       : "the field changed in the timed passes",
              f.percent_of_floor);
    s += text("  pass / %s floor %.2f   (the other floor)\n", standing ? "copy" : "read",
              standing ? f.copy_floor_ratio : f.read_floor_ratio);
    return s;
}

// One in-cache figure's line: its label, the median rank's rate, what was
// timed, and the slowest and fastest rank; "n/a" where a NaN block did not
// stand still.
std::string cache_line(const char* label, double glups, double lo, double hi,
                       const std::string& what) {
    if (std::isnan(glups)) {
        return text("  %-17s n/a   (the block did not stand still)\n", label);
    }
    return text("  %-17s %.3f GLUP/s per rank   (%s; slowest %.3f, fastest %.3f)\n", label, glups,
                what.c_str(), lo, hi);
}

std::string summary_in_cache(const machine_info& info, const bench_measurements& m,
                             const bench_figures& f) {
    std::string s = "In cache (each rank alone on its core, median of ranks)\n";
    s += cache_line(
        "step, finite", f.cache_kernel_glups_finite, f.cache_kernel_glups_finite_min,
        f.cache_kernel_glups_finite_max,
        text("explicit_step on a %d x %d block, the initial field", m.cache_nx + 1, m.cache_ny));
    s += cache_line("step, NaN", f.cache_kernel_glups_nan, f.cache_kernel_glups_nan_min,
                    f.cache_kernel_glups_nan_max,
                    "the same on the standing field: NaN inside, edges 0.0");
    s += cache_line("group path, NaN", f.cache_group_glups_nan, f.cache_group_glups_nan_min,
                    f.cache_group_glups_nan_max,
                    text("groups of %d passes over whole rows of a %d x %d block, standing field",
                         m.group_cache_depth, m.group_cache_nx + 1, m.group_cache_ny));
    // A portable build has no FMA instruction: its loop times multiplies and adds.
    s += text("  FMA               %.3f ns per vector of %d doubles   (%s)\n", f.fma_ns,
              m.vector_width,
              info.build == "portable" ? "no FMA in a portable build: a multiply or an add"
                                       : "independent chains in registers");
    s += text("  arithmetic floor  %.3f ns per cell   (%.0f vector operations per %d cells at "
              "the FMA rate)\n",
              f.arithmetic_floor_ns_per_cell, kernel_vector_ops, m.vector_width);
    s += text("  kernel / floor    %.2f step finite, %.2f step NaN, %.2f group path   (time per "
              "cell / arithmetic floor)\n",
              f.arithmetic_floor_ratio_finite, f.arithmetic_floor_ratio_nan,
              f.arithmetic_floor_ratio_group);
    s += text("  division          %.3f ns per double   (independent divisions)\n", f.divide_ns);
    s += text("  kernel / divider  %.2f   (finite step: time per cell over 4 divisions)\n",
              f.divider_floor_ratio);
    if (m.cache_subnormals != 0) {
        s += text("  warning: %lld subnormal values in the blocks; the kernel rates are too low\n",
                  static_cast<long long>(m.cache_subnormals));
    }
    return s;
}

} // namespace

std::string format_summary(const machine_info& info, const bench_measurements& m,
                           const bench_figures& f) {
    std::string s = summary_header(info, m) + "\n" + summary_passes(f) + "\n" +
                    summary_memory(m, f) + "\n" + summary_in_cache(info, m, f) + "\n";
    s += text("Setup               %s   (the rank's block: its grids and initial field, slowest "
              "rank)\n",
              seconds_text(f.setup_seconds).c_str());
    s += text("Full run estimate   %s   (%.0f s: setup + %d x mean pass)\n",
              format_duration(f.full_run_seconds_estimate).c_str(), f.full_run_seconds_estimate,
              m.full_run_passes);
    return s;
}

} // namespace heat2d
