// heat2d-bench's figures and their two printed forms.
#include "bench_figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>

namespace heat2d {

namespace {

// Stands for "no number" in the figures below. It passes through arithmetic by itself, but
// compares false with everything, so code that orders values must look for it first.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// printf into a std::string; the compiler checks each format against its
// arguments.
[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...) {
    // Formats twice: the first vsnprintf, with no buffer, gives the length, the second writes into
    // a string of that size. The first call uses up its argument list, hence the copy taken before
    // it.
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // An error (negative n) and an empty result both give an empty string. The size excludes the
    // terminator, so the second call is given one byte more and writes its '\0' over the string's
    // own.
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::vsnprintf(s.data(), s.size() + 1, format, again);
    va_end(again);
    return s;
}

double ratio(double a, double b) {
    // The test is false for zero, for negative values and for NaN, so a missing divisor gives NaN
    // and not infinity. Figures built from other figures rely on this to stay without a number
    // when their source has none.
    return b > 0.0 ? a / b : nan;
}

// A time with a unit that keeps three decimals meaningful.
std::string seconds_text(double s) {
    // NaN must be caught here: it fails both comparisons below and would be printed as
    // microseconds.
    if (!std::isfinite(s)) {
        return "n/a";
    }
    // For example 2.5 gives "2.500 s", 0.0125 gives "12.500 ms" and 0.00004 gives "40.000 us".
    if (s >= 1.0) {
        return text("%.3f s", s);
    }
    if (s >= 1e-3) {
        return text("%.3f ms", s * 1e3);
    }
    return text("%.3f us", s * 1e6);
}

} // namespace

// The word goes into both the JSON record and the summary, so changing it changes the record's
// "floor" value. It is a literal: the caller frees nothing.
const char* floor_name(floor_kind kind) noexcept {
    return kind == floor_kind::read ? "read" : "copy";
}

// Takes its values by copy because nth_element reorders them, and callers still need theirs in
// pass or rank order. The values must hold no NaN, which has no place in an order; median_of_every
// checks for that first. No values give NaN.
double median(std::vector<double> values) {
    if (values.empty()) {
        return nan;
    }
    const std::size_t n = values.size();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    // Puts the element of rank n / 2 in its place with nothing larger before it, without sorting
    // the rest.
    std::nth_element(values.begin(), middle, values.end());
    const double upper = *middle;
    if (n % 2 == 1) {
        return upper;
    }
    // For an even count the lower middle value is the largest of those before the upper one. With
    // {4, 1, 3, 2} the upper is 3, the lower 2 and the median 2.5.
    const double lower = *std::max_element(values.begin(), middle);
    return lower + (upper - lower) / 2.0;
}

namespace {

// Which passes the trim drops: of the n / trim_one_in longest (ties: the
// earlier first), those beyond trim_factor x the median pass, `middle`.
std::vector<char> trim_marks(const std::vector<double>& passes, double middle) {
    // One mark per pass, 1 for dropped, at the pass's own index, so that kept_mean can use the
    // marks on any stretch of the sample.
    std::vector<char> dropped(passes.size(), 0);
    const std::size_t most = passes.size() / static_cast<std::size_t>(trim_one_in);
    // A sample shorter than trim_one_in loses no pass, however long one of them was.
    if (most == 0) {
        return dropped;
    }
    const double beyond = trim_factor * middle;
    // Indices are sorted in place of the times: the marks need to know where each long pass was.
    std::vector<std::size_t> order(passes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The index settles ties, so equal times give the same choice on each run, which partial_sort
    // alone does not promise.
    const auto longer = [&](std::size_t a, std::size_t b) {
        return passes[a] > passes[b] || (passes[a] == passes[b] && a < b);
    };
    const auto cut = order.begin() + static_cast<std::ptrdiff_t>(most);
    // Puts the longest passes in front of cut and leaves the others in no set order; nothing past
    // cut is read.
    std::partial_sort(order.begin(), cut, order.end(), longer);
    for (auto k = order.begin(); k != cut; ++k) {
        // Being among the longest is not enough: in an even sample these passes lie near the
        // median and stay in. The two conditions together bound how much a trim can take away.
        dropped[*k] = passes[*k] > beyond ? 1 : 0;
    }
    return dropped;
}

// The mean of the passes from..to - 1 that the trim kept; NaN for none.
double kept_mean(const std::vector<double>& passes, const std::vector<char>& dropped,
                 std::size_t from, std::size_t to) {
    double sum = 0.0;
    std::size_t kept = 0;
    // The range is half open, so stretches that share an end neither overlap nor leave a pass out.
    for (std::size_t k = from; k < to; ++k) {
        if (dropped[k] == 0) {
            sum += passes[k];
            ++kept;
        }
    }
    return kept > 0 ? sum / static_cast<double>(kept) : nan;
}

} // namespace

// Sums up one rank's pass times, given in the order they ran. One median serves both the trim and
// the tail, and one set of marks serves the trimmed mean and the quarters, so these figures agree
// on which passes were dropped.
pass_sample sample_passes(const std::vector<double>& passes) {
    pass_sample s;
    const std::size_t n = passes.size();
    s.passes = static_cast<std::int32_t>(n);
    // With no pass marked, kept_mean gives the plain mean.
    const std::vector<char> none(n, 0);
    const double middle = median(passes);
    const std::vector<char> dropped = trim_marks(passes, middle);
    // Counts the marks that were set, which may be fewer than the trim allows.
    s.trimmed = static_cast<std::int32_t>(std::count(dropped.begin(), dropped.end(), 1));
    s.mean = kept_mean(passes, none, 0, n);
    s.trimmed_mean = kept_mean(passes, dropped, 0, n);
    // With at least as many passes as quarters, no quarter is an empty range. A shorter sample
    // leaves quarter_means as pass_sample sets them up.
    if (n >= s.quarter_means.size()) {
        for (std::size_t q = 0; q < s.quarter_means.size(); ++q) {
            // Multiplying before dividing spreads the remainder: 10 passes split into 0-1, 2-4,
            // 5-6 and 7-9. The quarters follow the order of time, so a drift during the sample
            // shows in them. One whose passes were all trimmed gets NaN.
            s.quarter_means[q] = kept_mean(passes, dropped, q * n / 4, (q + 1) * n / 4);
        }
    }
    // Keeps the shares below from dividing by zero.
    if (n > 0) {
        for (std::size_t k = 0; k < tail_factors.size(); ++k) {
            // Counts over the whole sample, trimmed passes included, since the tail is there to
            // show them. A pass of exactly the factor times the median is not counted.
            const auto beyond = std::count_if(passes.begin(), passes.end(), [&](double p) {
                return p > tail_factors[k] * middle;
            });
            s.tail[k] = static_cast<double>(beyond) / static_cast<double>(n);
        }
    }
    return s;
}

// How many passes fill about the given time at pace seconds per pass, in whole groups of depth
// passes. The depth must be at least 1, as it divides here.
std::int32_t passes_for_seconds(double seconds, double pace, std::int32_t depth,
                                std::int32_t most_passes) {
    // Rounded down, so that whole groups stay within most_passes; but one group is the least, even
    // where depth is larger than most_passes.
    const std::int32_t most_groups = std::max(most_passes / depth, 1);
    // Written as a negation so that a NaN pace is caught along with zero and negative ones; one
    // group is then the answer.
    if (!(pace > 0.0)) {
        return depth;
    }
    // Rounds up, so the sample is not shorter than asked unless the limit cuts it. 10 s at 0.3 s a
    // pass in groups of 4 is 8.33 groups, so 9, or 36 passes; with at most 30 passes it is 7
    // groups, or 28.
    const double groups = std::ceil(seconds / pace / depth);
    // Clamped while still a double: a very long time over a tiny pace may not fit 32 bits, and the
    // cast would then be undefined.
    return depth * static_cast<std::int32_t>(std::clamp(groups, 1.0, double(most_groups)));
}

namespace {

// The median of values that all have a number; NaN for none, or where any
// is NaN (a rank that could not measure leaves the figure without one).
double median_of_every(const std::vector<double>& values) {
    // An empty list passes this test and gets its NaN from median.
    const bool every =
        std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    return every ? median(values) : nan;
}

// Whether value is a number and beyond figure in the given order (larger
// with std::greater, smaller with std::less); every number is beyond a NaN
// figure, which no rank has raised yet.
template <class Order> bool beyond(double value, double figure, Order order) {
    // The value is tested first, so a NaN never replaces a figure. The order is strict, so an
    // equal value from a later rank does not either.
    return !std::isnan(value) && (std::isnan(figure) || order(value, figure));
}

// values[r], NaN where r is no index of values.
double at_rank(const std::vector<double>& values, std::int32_t r) {
    // The sign is tested before the cast, which would turn -1 into a huge index. The in-cache
    // times are lists of their own, so one shorter than the ranks' timings gives NaN here and not
    // a read past its end.
    return r >= 0 && static_cast<std::size_t>(r) < values.size()
               ? values[static_cast<std::size_t>(r)]
               : nan;
}

// The passes: each figure from the ranks' own timings.
void derive_pass_figures(const bench_measurements& m, bench_figures& f) {
    // A rank's pass window shifts from pass to pass with the waits of the
    // exchange, so the slowest rank of each pass is not what the job waits
    // for: the job advances at the pace of the rank whose passes take
    // longest, and every rank's timed span is the job's.
    std::vector<double> step_medians, interiors, bands, exchanges;
    // Summed over the ranks, so that the job's exchange share weighs each rank by its timed span;
    // a mean of the ranks' shares would not.
    double exchange_total = 0.0;
    double pass_total = 0.0;
    // NaN is the start that beyond gives way to. With 0.0 as the start, a job without timings
    // would show a time of zero, and no share could come below it.
    f.pass_seconds_median = f.pass_seconds_mean = f.pass_seconds_max = nan;
    f.step_seconds_rank_max = f.exchange_share_min_rank = nan;
    // A rank without a number (an exchange share of no timed span) takes no
    // part, wherever it is in the rank order; the figure stays NaN until a
    // rank has one, and a tie keeps the lower rank.
    constexpr std::greater<> larger;
    for (std::size_t r = 0; r < m.rank_timings.size(); ++r) {
        const rank_timing& t = m.rank_timings[r];
        const auto rank = static_cast<std::int32_t>(r);
        const auto raise = [&](double& figure, double value) {
            if (beyond(value, figure, larger)) {
                figure = value;
            }
        };
        // Each figure is raised by itself, so the median, the mean and the longest pass may come
        // from three different ranks.
        raise(f.pass_seconds_median, t.pass_median);
        raise(f.pass_seconds_mean, t.pass_total / m.passes);
        raise(f.pass_seconds_max, t.pass_max);
        // Not done through raise, because the rank must change together with the figure: the later
        // steps look up the slowest rank's parts and bounds by it.
        if (beyond(t.step_median, f.step_seconds_rank_max, larger)) {
            f.step_seconds_rank_max = t.step_median;
            f.slowest_step_rank = rank;
        }
        // A rank with no timed span gives NaN here and is passed over.
        const double share = ratio(t.exchange_total, t.pass_total);
        if (beyond(share, f.exchange_share_min_rank, std::less<>{})) {
            f.exchange_share_min_rank = share;
            f.least_exchange_rank = rank;
        }
        // One entry per rank, in rank order, so that at_rank can find the slowest rank's own
        // values below.
        step_medians.push_back(t.step_median);
        interiors.push_back(t.interior_median);
        bands.push_back(t.bands_median);
        exchanges.push_back(t.exchange_median);
        exchange_total += t.exchange_total;
        pass_total += t.pass_total;
    }
    // The cells are the whole job's and the time is the slowest rank's median, which makes this
    // the job's rate. 10^8 cells in 0.02 s are 5 GLUP/s.
    f.glups = ratio(f.cells, f.pass_seconds_median) / 1e9;
    f.effective_gbs = ratio(bytes_per_cell * f.cells, f.pass_seconds_median) / 1e9;
    f.exchange_share = ratio(exchange_total, pass_total);
    // Every rank waits in its exchange for its neighbours' steps, so the
    // spread of the steps tells how much of the exchange share is waiting,
    // and the rank that waits least tells what the trade itself costs.
    f.step_seconds_rank_median = median(step_medians);
    // 1.0 means that the slowest rank's step is no longer than the median rank's.
    f.step_imbalance = ratio(f.step_seconds_rank_max, f.step_seconds_rank_median);
    // Which part of the step makes the slowest rank slow.
    f.step_interior_seconds_rank_median = median(interiors);
    // Each part has its own median over the ranks, so the interior and bands medians need not add
    // up to the median step.
    f.step_bands_seconds_rank_median = median(bands);
    f.exchange_seconds_rank_median = median(exchanges);
    f.slowest_step_interior_seconds = at_rank(interiors, f.slowest_step_rank);
    f.slowest_step_bands_seconds = at_rank(bands, f.slowest_step_rank);
    f.slowest_step_exchange_seconds = at_rank(exchanges, f.slowest_step_rank);
}

// How much of the slowest rank's step its core explains: each rank's step
// against the time its block takes at that rank's own in-cache speed, timed
// with every rank at work as in the passes. The slowest step over the
// median step is the slowest rank's bound over the median bound (its core)
// times what is left (its memory, its place in the chain, the program).
void derive_rank_bounds(const bench_measurements& m, bench_figures& f) {
    // The bound must come from the kind of field that the timed passes ran over, as the kernel is
    // timed apart on the standing NaN field and on the finite one.
    const std::vector<double>& kernel =
        m.field_standing ? m.cache_pass_seconds_nan : m.cache_pass_seconds_finite;
    // The rows run from 0 to nx, hence the + 1; it is added as a double, so neither the sum nor
    // the product is held to 32 bits.
    const double block_cells = (static_cast<double>(m.nx) + 1.0) * m.ny;
    const double kernel_cells = (static_cast<double>(m.cache_nx) + 1.0) * m.cache_ny;
    // Filled by push_back, so the list must start empty for its index to be the rank.
    f.rank_step_bound_seconds.clear();
    for (std::size_t r = 0; r < m.rank_timings.size(); ++r) {
        const double pass = at_rank(kernel, static_cast<std::int32_t>(r));
        // Scales the small block's time by the cells. A pass of 10 us over 10^4 cells gives 1 ms
        // for a rank's block of 10^6.
        f.rank_step_bound_seconds.push_back(ratio(pass * block_cells, kernel_cells));
    }
    // One rank without an in-cache time leaves the median bound NaN, and with it the ratios that
    // use it. The slowest rank's ratio to its own bound can still have a number.
    f.step_bound_seconds_rank_median = median_of_every(f.rank_step_bound_seconds);
    f.slowest_step_bound_seconds = at_rank(f.rank_step_bound_seconds, f.slowest_step_rank);
    f.step_bound_ratio_rank_median =
        ratio(f.step_seconds_rank_median, f.step_bound_seconds_rank_median);
    f.slowest_step_bound_ratio = ratio(f.step_seconds_rank_max, f.slowest_step_bound_seconds);
    f.slowest_step_median_bound_ratio =
        ratio(f.step_seconds_rank_max, f.step_bound_seconds_rank_median);
    // The core's part of step_imbalance. With steps of 12 and 10 ms (slowest and median) and
    // bounds of 5.5 and 5 ms, the imbalance is 1.2, the core's part 1.1 and the rest about 1.09.
    f.step_imbalance_kernel = ratio(f.slowest_step_bound_seconds, f.step_bound_seconds_rank_median);
    const auto glups = [&](const std::vector<double>& seconds) {
        return ratio(kernel_cells, at_rank(seconds, f.slowest_step_rank)) / 1e9;
    };
    // Taken from the NaN field in both cases, also where the bound above used the finite one, so
    // that it compares with the rate alone on the next line.
    f.slowest_step_kernel_glups = glups(m.cache_pass_seconds_nan);
    f.slowest_step_kernel_glups_alone = glups(m.cache_pass_seconds_alone);
}

// The estimate: setup + the run's passes at the trimmed mean pass of the
// rank whose passes set the job's pace, and the same at each quarter's
// pace for its spread. Every rank's pass holds its waits for the others,
// so the ranks' means differ little; the longest is the job's.
void derive_estimate(const bench_measurements& m, bench_figures& f) {
    // The setup is counted once and the pass time is multiplied by the full run's passes, not the
    // sample's. A NaN pass gives a NaN estimate.
    const auto run = [&](double pass) {
        return m.setup_seconds + static_cast<double>(m.full_run_passes) * pass;
    };
    f.pass_seconds_trimmed_mean = nan;
    f.trimmed_passes = 0;
    f.pass_tail = {nan, nan, nan};
    std::array<double, 4> quarters = {nan, nan, nan, nan};
    constexpr std::greater<> larger;
    for (const rank_timing& t : m.rank_timings) {
        // The trim count and the tail are taken from the same rank as the mean, so that the
        // summary's lines describe one sample.
        if (beyond(t.sample.trimmed_mean, f.pass_seconds_trimmed_mean, larger)) {
            f.pass_seconds_trimmed_mean = t.sample.trimmed_mean;
            f.trimmed_passes = t.sample.trimmed;
            f.pass_tail = t.sample.tail;
        }
        // Each quarter takes the slowest rank of its own, which may differ from quarter to quarter
        // and from the rank above.
        for (std::size_t q = 0; q < quarters.size(); ++q) {
            if (beyond(t.sample.quarter_means[q], quarters[q], larger)) {
                quarters[q] = t.sample.quarter_means[q];
            }
        }
    }
    // minmax_element gives no sound answer among NaNs, so low and high are used only if each
    // quarter has a number. The quarters start as NaN, which covers a job without timings too.
    const bool spread =
        !m.rank_timings.empty() &&
        std::none_of(quarters.begin(), quarters.end(), [](double q) { return std::isnan(q); });
    const auto [low, high] = std::minmax_element(quarters.begin(), quarters.end());
    // The mean is the longest rank's span over the passes, so this gives that span back.
    f.sample_seconds = f.pass_seconds_mean * m.passes;
    f.full_run_seconds_estimate = run(f.pass_seconds_trimmed_mean);
    f.full_run_seconds_low = spread ? run(*low) : nan;
    f.full_run_seconds_high = spread ? run(*high) : nan;
    f.full_run_seconds_untrimmed = run(f.pass_seconds_mean);
    // With more ranks than cores the difference is negative; it counts as no free core.
    f.free_cores = std::max<std::int64_t>(m.host_cores - m.host_ranks, 0);
    // Work that fits on the cores the ranks leave free is no cause for a warning. With 64 cores
    // and 60 ranks, 4 are free, and other processes must use more than 4 plus the margin. A NaN
    // load compares false and gives no warning.
    f.machine_busy = m.other_cpu_cores > static_cast<double>(f.free_cores) + busy_margin_cores;
}

// The read floor is what a pass over a standing field needs at the least,
// the copy floor what a pass needs while every value changes.
void derive_memory_figures(const bench_measurements& m, bench_figures& f) {
    // Rates are kept in 10^9 bytes per second, so the floors multiply by 1e9 again to get seconds.
    // A measurement that took no time gives NaN, which the floor and its ratio take over.
    f.read_gbs = ratio(m.read_bytes, m.read_seconds) / 1e9;
    f.read_floor_seconds = ratio(standing_bytes_per_cell * f.cells, f.read_gbs * 1e9);
    f.read_floor_ratio = ratio(f.pass_seconds_median, f.read_floor_seconds);
    f.copy_gbs_normal = ratio(m.copy_bytes, m.copy_seconds_normal) / 1e9;
    f.copy_gbs_nontemporal = ratio(m.copy_bytes, m.copy_seconds_nontemporal) / 1e9;
    // The faster way of copying gives the lower floor. summary_memory makes the same choice to
    // print the rate, so the two must change together.
    const double best_gbs = std::max(f.copy_gbs_normal, f.copy_gbs_nontemporal);
    f.copy_floor_seconds = ratio(bytes_per_cell * f.cells, best_gbs * 1e9);
    f.copy_floor_ratio = ratio(f.pass_seconds_median, f.copy_floor_seconds);
    // Both floors are kept; this picks the one that fits what the field did in the timed passes,
    // and floor_ratio and percent_of_floor follow it.
    f.floor = m.field_standing ? floor_kind::read : floor_kind::copy;
    const double floor_seconds =
        f.floor == floor_kind::read ? f.read_floor_seconds : f.copy_floor_seconds;
    f.floor_ratio = ratio(f.pass_seconds_median, floor_seconds);
    // The inverse of floor_ratio as a percentage: a floor of 8 ms under a median pass of 10 ms
    // gives a ratio of 1.25 and 80 %.
    f.percent_of_floor = 100.0 * ratio(floor_seconds, f.pass_seconds_median);
}

// Seconds per cell of one in-cache figure, the median of ranks, and its rate
// at the median, slowest and fastest rank. A rank whose block gave no time
// (its NaN field did not stand still) leaves the figure without a number.
double cache_rate(const std::vector<double>& pass_seconds, double cells, double& glups, double& lo,
                  double& hi) {
    // Gives back seconds for the floor ratios and fills the three rates through its references.
    // Dividing by the cells first lets blocks of different sizes be compared.
    std::vector<double> per_cell;
    for (double s : pass_seconds) {
        per_cell.push_back(s / cells);
    }
    const double cell_seconds = median_of_every(per_cell);
    glups = ratio(1.0, cell_seconds) / 1e9;
    // Set before the test, so that the outputs have a value on each path.
    lo = hi = nan;
    if (!std::isnan(cell_seconds)) {
        // Reached only with at least one rank and no NaN among them, which minmax_element and the
        // two dereferences need. The least time is the highest rate, so the ends change places:
        // slow gives lo and fast gives hi.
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
    // The group path is timed on a block of its own size, so it needs its own count of cells.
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
    // Called for its three rates alone; no floor ratio is made from the times of a rank on its
    // own.
    cache_rate(m.cache_pass_seconds_alone, step_cells, f.cache_kernel_glups_alone,
               f.cache_kernel_glups_alone_min, f.cache_kernel_glups_alone_max);
    const double fma_seconds = median(m.fma_seconds);
    f.fma_ns = fma_seconds * 1e9;
    // One round of the kernel's vector operations serves vector_width cells, so its time is shared
    // among them. This floor counts arithmetic alone, not loads or stores.
    const double floor_cell = ratio(kernel_vector_ops * fma_seconds, m.vector_width);
    f.arithmetic_floor_ns_per_cell = floor_cell * 1e9;
    f.arithmetic_floor_ratio_finite = ratio(finite_cell, floor_cell);
    f.arithmetic_floor_ratio_nan = ratio(nan_cell, floor_cell);
    f.arithmetic_floor_ratio_group = ratio(group_cell, floor_cell);
    // Time per double, not per vector, so the division floor is not divided by the vector width.
    const double divide_seconds = median(m.divide_seconds);
    f.divide_ns = divide_seconds * 1e9;
    // The kernel makes four divisions per cell (two by hx, two by hy).
    f.divider_floor_ratio = ratio(finite_cell, 4.0 * divide_seconds);
}

} // namespace

// Turns the raw measurements into the figures that both printed forms share. The order counts: the
// cells come first, and the pass figures before the rest, because the memory floors use the median
// pass, the rank bounds the slowest rank and its step, and the estimate the mean pass.
bench_figures derive_figures(const bench_measurements& m) {
    bench_figures f;
    // Multiplied as doubles, as the cells of a large job can pass 32 bits. This is the whole job,
    // so the floors must be set against rates of all ranks together.
    f.cells = static_cast<double>(m.ranks) * (static_cast<double>(m.nx) + 1.0) *
              static_cast<double>(m.ny);
    derive_pass_figures(m, f);
    derive_memory_figures(m, f);
    derive_cache_figures(m, f);
    derive_rank_bounds(m, f);
    f.setup_seconds = m.setup_seconds;
    derive_estimate(m, f);
    return f;
}

namespace {

// A JSON array of numbers, each as json_number gives it.
std::string json_numbers(const std::vector<double>& values) {
    // An empty list gives "[]", so the key stays in the record even without values.
    std::string out = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        out += (k == 0 ? "" : ", ") + json_number(values[k]);
    }
    return out + "]";
}

// One figure of every rank, in rank order.
template <class Figure>
std::vector<double> per_rank(const std::vector<rank_timing>& ranks, Figure figure) {
    std::vector<double> values;
    for (const rank_timing& t : ranks) {
        values.push_back(figure(t));
    }
    return values;
}

// The plain step's in-cache speed of each rank, 10^9 cells per second.
std::vector<double> rank_glups(const std::vector<double>& pass_seconds,
                               const bench_measurements& m) {
    const double cells = (static_cast<double>(m.cache_nx) + 1.0) * m.cache_ny;
    std::vector<double> values;
    for (double s : pass_seconds) {
        // A NaN or zero time gives NaN in its rank's place and is not left out, which would shift
        // the ranks behind it.
        values.push_back(ratio(cells, s) / 1e9);
    }
    return values;
}

} // namespace

namespace {

// A JSON object written a key at a time, in order.
class json_object {
  public:
    // The value is put in as it stands, so it must be JSON already: text has to go through
    // json_string, and numbers that may be NaN through json_number. Names are not checked for
    // repeats.
    void key(const char* name, const std::string& value) {
        // A size over 1 means that something follows the opening brace, so a comma is due.
        out_ += out_.size() > 1 ? ", " : "";
        out_ += json_string(name) + ": " + value;
    }
    // Adds the closing brace to a copy and leaves out_ open.
    std::string text() const { return out_ + "}"; }

  private:
    std::string out_ = "{";
};

std::string json_bool(bool value) {
    return value ? "true" : "false";
}

// The record's sections, in the order of its keys (docs/bench.md): what the
// run was (the machine, the build, the grid and the passes), then its
// figures.
void json_run(json_object& o, const machine_info& info, const bench_measurements& m) {
    // Strings are quoted by json_string; the integers and the schema go in bare, as JSON numbers.
    o.key("tool", json_string("heat2d-bench"));
    o.key("schema", "6");
    o.key("host", json_string(info.host));
    o.key("cpu", json_string(info.cpu));
    o.key("cores", std::to_string(info.cores));
    o.key("mpi_library", json_string(info.mpi_library));
    o.key("compiler", json_string(info.compiler));
    o.key("build", json_string(info.build));
    o.key("timestamp", json_string(info.timestamp));
    o.key("ranks", std::to_string(m.ranks));
    o.key("nx", std::to_string(m.nx));
    o.key("ny", std::to_string(m.ny));
    o.key("passes", std::to_string(m.passes));
    o.key("warmup_passes", std::to_string(m.warmup_passes));
    o.key("group_depth", std::to_string(m.group_depth));
    o.key("panel_columns", std::to_string(m.panel_columns));
    o.key("field_standing", json_bool(m.field_standing));
}

// The job's passes as a whole. The ranks named here are indices into the lists that json_per_rank
// writes, so a reader can look up their parts.
void json_passes(json_object& o, const bench_figures& f) {
    o.key("pass_seconds_median", json_number(f.pass_seconds_median));
    o.key("pass_seconds_mean", json_number(f.pass_seconds_mean));
    o.key("pass_seconds_max", json_number(f.pass_seconds_max));
    o.key("glups", json_number(f.glups));
    o.key("effective_gbs", json_number(f.effective_gbs));
    o.key("exchange_share", json_number(f.exchange_share));
    o.key("step_seconds_rank_median", json_number(f.step_seconds_rank_median));
    o.key("step_seconds_rank_max", json_number(f.step_seconds_rank_max));
    o.key("slowest_step_rank", std::to_string(f.slowest_step_rank));
    o.key("step_imbalance", json_number(f.step_imbalance));
    o.key("exchange_share_min_rank", json_number(f.exchange_share_min_rank));
    o.key("least_exchange_rank", std::to_string(f.least_exchange_rank));
}

// Sets the slowest rank's parts and bounds beside the medians of the ranks. The rank itself is not
// repeated: it is slowest_step_rank, written by json_passes.
void json_slowest(json_object& o, const bench_figures& f) {
    o.key("step_interior_seconds_rank_median", json_number(f.step_interior_seconds_rank_median));
    o.key("step_bands_seconds_rank_median", json_number(f.step_bands_seconds_rank_median));
    o.key("exchange_seconds_rank_median", json_number(f.exchange_seconds_rank_median));
    o.key("slowest_step_interior_seconds", json_number(f.slowest_step_interior_seconds));
    o.key("slowest_step_bands_seconds", json_number(f.slowest_step_bands_seconds));
    o.key("slowest_step_exchange_seconds", json_number(f.slowest_step_exchange_seconds));
    o.key("step_bound_seconds_rank_median", json_number(f.step_bound_seconds_rank_median));
    o.key("slowest_step_bound_seconds", json_number(f.slowest_step_bound_seconds));
    o.key("step_bound_ratio_rank_median", json_number(f.step_bound_ratio_rank_median));
    o.key("slowest_step_bound_ratio", json_number(f.slowest_step_bound_ratio));
    o.key("slowest_step_median_bound_ratio", json_number(f.slowest_step_median_bound_ratio));
    o.key("step_imbalance_kernel", json_number(f.step_imbalance_kernel));
}

// Opens with the floor that fits the field, then gives both floors with the rates they rest on, so
// that a reader can also compare with the other one.
void json_memory(json_object& o, const bench_figures& f) {
    o.key("floor", json_string(floor_name(f.floor)));
    o.key("floor_ratio", json_number(f.floor_ratio));
    o.key("percent_of_floor", json_number(f.percent_of_floor));
    o.key("read_gbs", json_number(f.read_gbs));
    o.key("read_floor_seconds", json_number(f.read_floor_seconds));
    o.key("read_floor_ratio", json_number(f.read_floor_ratio));
    o.key("copy_gbs_normal", json_number(f.copy_gbs_normal));
    o.key("copy_gbs_nontemporal", json_number(f.copy_gbs_nontemporal));
    o.key("copy_floor_seconds", json_number(f.copy_floor_seconds));
    o.key("copy_floor_ratio", json_number(f.copy_floor_ratio));
}

// The rates are medians of the ranks, or the slowest rank's own. The lowest and highest rank's
// rates go to the summary and not into the record, where the per-rank lists show the spread of the
// NaN step.
void json_in_cache(json_object& o, const bench_measurements& m, const bench_figures& f) {
    o.key("cache_kernel_glups_finite", json_number(f.cache_kernel_glups_finite));
    o.key("cache_kernel_glups_nan", json_number(f.cache_kernel_glups_nan));
    o.key("cache_group_glups_nan", json_number(f.cache_group_glups_nan));
    o.key("cache_kernel_glups_alone", json_number(f.cache_kernel_glups_alone));
    o.key("slowest_step_kernel_glups", json_number(f.slowest_step_kernel_glups));
    o.key("slowest_step_kernel_glups_alone", json_number(f.slowest_step_kernel_glups_alone));
    o.key("vector_width", std::to_string(m.vector_width));
    o.key("fma_ns", json_number(f.fma_ns));
    o.key("arithmetic_floor_ns_per_cell", json_number(f.arithmetic_floor_ns_per_cell));
    o.key("arithmetic_floor_ratio_finite", json_number(f.arithmetic_floor_ratio_finite));
    o.key("arithmetic_floor_ratio_nan", json_number(f.arithmetic_floor_ratio_nan));
    o.key("arithmetic_floor_ratio_group", json_number(f.arithmetic_floor_ratio_group));
    o.key("divide_ns", json_number(f.divide_ns));
    o.key("divider_floor_ratio", json_number(f.divider_floor_ratio));
}

void json_estimate(json_object& o, const bench_measurements& m, const bench_figures& f) {
    o.key("setup_seconds", json_number(f.setup_seconds));
    // Comes straight from the measurements; NaN marks a sample whose length was given in passes
    // and not in seconds.
    o.key("sample_target_seconds", json_number(m.sample_target_seconds));
    o.key("sample_seconds", json_number(f.sample_seconds));
    o.key("pass_seconds_trimmed_mean", json_number(f.pass_seconds_trimmed_mean));
    o.key("trimmed_passes", std::to_string(f.trimmed_passes));
    // The factors are part of the key names here and in the summary's text, so a change to
    // tail_factors must be made in those places too.
    o.key("passes_over_2x_median", json_number(f.pass_tail[0]));
    o.key("passes_over_5x_median", json_number(f.pass_tail[1]));
    o.key("passes_over_10x_median", json_number(f.pass_tail[2]));
    o.key("full_run_seconds_estimate", json_number(f.full_run_seconds_estimate));
    o.key("full_run_seconds_low", json_number(f.full_run_seconds_low));
    o.key("full_run_seconds_high", json_number(f.full_run_seconds_high));
    o.key("full_run_seconds_untrimmed", json_number(f.full_run_seconds_untrimmed));
    o.key("other_cpu_cores", json_number(m.other_cpu_cores));
    o.key("free_cores", std::to_string(f.free_cores));
    o.key("machine_busy", json_bool(f.machine_busy));
}

// Lists with the rank as index. Steps and bounds have one entry per rank timing; the kernel rates
// have as many as their own measurements.
void json_per_rank(json_object& o, const bench_measurements& m, const bench_figures& f) {
    const std::vector<rank_timing>& ranks = m.rank_timings;
    o.key("rank_step_seconds",
          json_numbers(per_rank(ranks, [](auto& t) { return t.step_median; })));
    o.key("rank_interior_seconds",
          json_numbers(per_rank(ranks, [](auto& t) { return t.interior_median; })));
    o.key("rank_bands_seconds",
          json_numbers(per_rank(ranks, [](auto& t) { return t.bands_median; })));
    o.key("rank_exchange_seconds",
          json_numbers(per_rank(ranks, [](auto& t) { return t.exchange_median; })));
    o.key("rank_step_bound_seconds", json_numbers(f.rank_step_bound_seconds));
    o.key("rank_kernel_glups_nan", json_numbers(rank_glups(m.cache_pass_seconds_nan, m)));
    o.key("rank_kernel_glups_alone", json_numbers(rank_glups(m.cache_pass_seconds_alone, m)));
}

} // namespace

std::string format_json(const machine_info& info, const bench_measurements& m,
                        const bench_figures& f) {
    // The calls set the order of the keys in the record, as json_object writes them in the order
    // they come.
    json_object o;
    json_run(o, info, m);
    json_passes(o, f);
    json_slowest(o, f);
    json_memory(o, f);
    json_in_cache(o, m, f);
    json_estimate(o, m, f);
    json_per_rank(o, m, f);
    return o.text();
}

// Words for a time of any length, with one or two units, each form rounded for itself. NaN,
// infinity and negative times give "unknown".
std::string format_duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return "unknown";
    }
    // Each branch decides on the value as it will be shown, so that rounding
    // never prints "60 s" or "60 min".
    if (seconds < 0.9995) {
        return text("%.0f ms", seconds * 1e3);
    }
    // 59.94 still prints as "59.9 s"; 59.96 would print as "60.0 s" and goes on to give "1 min 0
    // s".
    if (seconds < 59.95) {
        return text("%.1f s", seconds);
    }
    // Rounded before it is split: 3599.6 becomes 3600, passes the test below and comes out as "1 h
    // 0 min", not as "59 min 60 s".
    const long long s = std::llround(seconds);
    if (s < 3600) {
        return text("%lld min %lld s", s / 60, s % 60);
    }
    // Rounded anew from the seconds, not from s, so that no error adds up. 86370 s are 1439.5
    // minutes, which round to 1440 and go on to "1 d 0 h".
    const long long min = std::llround(seconds / 60.0);
    if (min < 24 * 60) {
        return text("%lld h %lld min", min / 60, min % 60);
    }
    // For example 200000 s are 55.6 hours, rounded to 56, which gives "2 d 8 h".
    const long long h = std::llround(seconds / 3600.0);
    return text("%lld d %lld h", h / 24, h % 24);
}

namespace {

// The first line shows nx + 1 rows as the cells and then the bare nx, the value that the option
// takes.
std::string summary_header(const machine_info& info, const bench_measurements& m) {
    std::string s;
    s += text("heat2d-bench: %d ranks, %d x %d cells per rank (nx %d, ny %d), %d timed passes "
              "after %d warm-up\n",
              m.ranks, m.nx + 1, m.ny, m.nx, m.ny, m.passes, m.warmup_passes);
    s += text("  on %s (%s, %lld cores online); %s\n", info.host.c_str(), info.cpu.c_str(),
              static_cast<long long>(info.cores), info.mpi_library.c_str());
    s += text("  compiler %s, %s build; %s\n", info.compiler.c_str(), info.build.c_str(),
              info.timestamp.c_str());
    // The panel width means something only within groups: at depth 1 the passes are plain whatever
    // it is, and at a greater depth 0 columns means whole rows.
    if (m.group_depth > 1 && m.panel_columns > 0) {
        s += text("  groups of %d passes, panels of %d columns\n", m.group_depth, m.panel_columns);
    } else if (m.group_depth > 1) {
        s += text("  groups of %d passes, whole rows\n", m.group_depth);
    } else {
        s += "  plain passes\n";
    }
    return s;
}

// Times go through seconds_text, which picks the unit and shows "n/a" for NaN. Shares are kept as
// fractions and turned into percent here.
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

// Which part of the slowest rank's step makes it slow, and how much of that
// its core's own speed explains.
std::string summary_slowest(const bench_figures& f) {
    // One rank is followed through the whole section, the one with the longest median step, so
    // that its parts, bound and kernel rate can be read together.
    const int r = f.slowest_step_rank;
    std::string s = "Slowest rank (its step against its core's in-cache speed; medians per pass)\n";
    s += text("  step parts        rank %d: interior %s, bands %s, exchange %s\n", r,
              seconds_text(f.slowest_step_interior_seconds).c_str(),
              seconds_text(f.slowest_step_bands_seconds).c_str(),
              seconds_text(f.slowest_step_exchange_seconds).c_str());
    s += text("                    median of ranks: interior %s, bands %s, exchange %s\n",
              seconds_text(f.step_interior_seconds_rank_median).c_str(),
              seconds_text(f.step_bands_seconds_rank_median).c_str(),
              seconds_text(f.exchange_seconds_rank_median).c_str());
    s += text("  kernel bound      %s rank %d, %s median of ranks   (its block at its own in-cache "
              "step speed, all ranks at once)\n",
              seconds_text(f.slowest_step_bound_seconds).c_str(), r,
              seconds_text(f.step_bound_seconds_rank_median).c_str());
    s += text("  step / bound      %.2f rank %d against its own bound, %.2f against the median "
              "bound; %.2f median rank\n",
              f.slowest_step_bound_ratio, r, f.slowest_step_median_bound_ratio,
              f.step_bound_ratio_rank_median);
    // The last factor is not among the figures but is worked out here, so that the two factors
    // multiply to the imbalance: 1.20 with 1.10 for the core leaves 1.09.
    s += text("  imbalance         %.2f x = %.2f x its core's speed x %.2f x the rest   (slowest "
              "/ median step)\n",
              f.step_imbalance, f.step_imbalance_kernel,
              ratio(f.step_imbalance, f.step_imbalance_kernel));
    s += text("  kernel alone      %.3f GLUP/s rank %d (%.3f all at once); median of ranks %.3f "
              "(slowest %.3f, fastest %.3f)   (each rank alone in turn)\n",
              f.slowest_step_kernel_glups_alone, r, f.slowest_step_kernel_glups,
              f.cache_kernel_glups_alone, f.cache_kernel_glups_alone_min,
              f.cache_kernel_glups_alone_max);
    return s;
}

std::string summary_memory(const bench_measurements& m, const bench_figures& f) {
    // The same choice as in derive_memory_figures, so that the rate printed beside the copy floor
    // is the one it was worked out from.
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
    // Shows the floor that pass / floor did not use. "copy" and "read" are of equal length, which
    // keeps the number in its column.
    s += text("  pass / %s floor %.2f   (the other floor)\n", standing ? "copy" : "read",
              standing ? f.copy_floor_ratio : f.read_floor_ratio);
    return s;
}

// One in-cache figure's line: its label, the median rank's rate, what was
// timed, and the slowest and fastest rank; "n/a" where a NaN block did not
// stand still.
std::string cache_line(const char* label, double glups, double lo, double hi,
                       const std::string& what) {
    // A NaN median comes from cache_rate, which then leaves lo and hi NaN as well, so the whole
    // line is replaced.
    if (std::isnan(glups)) {
        return text("  %-17s n/a   (the block did not stand still)\n", label);
    }
    return text("  %-17s %.3f GLUP/s per rank   (%s; slowest %.3f, fastest %.3f)\n", label, glups,
                what.c_str(), lo, hi);
}

// Each line comes from cache_line or holds a floor under the kernel's rate, so the section reads
// from measured speed to the arithmetic and the divisions that limit it. A ratio near 1 means that
// the kernel runs close to that floor.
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
    // Arithmetic on subnormal values can be far slower on many processors, so rates measured with
    // them in the blocks do not show the kernel's speed.
    if (m.cache_subnormals != 0) {
        s += text("  warning: %lld subnormal values in the blocks; the kernel rates are too low\n",
                  static_cast<long long>(m.cache_subnormals));
    }
    return s;
}

// The run's estimate from the sample, its spread and what it rests on, and
// whether other work on the host took cores that the job needs.
std::string summary_estimate(const bench_measurements& m, const bench_figures& f) {
    // Gives the time both in words and in whole seconds, followed by the terms it was made of, so
    // that the sum can be followed: setup plus passes times the trimmed mean.
    std::string s =
        text("Full run estimate   %s   (%.0f s: setup + %d x %s, the mean pass with %d of %d "
             "passes trimmed)\n",
             format_duration(f.full_run_seconds_estimate).c_str(), f.full_run_seconds_estimate,
             m.full_run_passes, seconds_text(f.pass_seconds_trimmed_mean).c_str(), f.trimmed_passes,
             m.passes);
    // Both ends read "unknown" when derive_estimate found no spread, as with a sample too short
    // for quarters.
    s += text("  spread            %s to %s   (the estimates from the sample's four quarters)\n",
              format_duration(f.full_run_seconds_low).c_str(),
              format_duration(f.full_run_seconds_high).c_str());
    s += text("  every pass        %s   (the mean of all passes, none trimmed)\n",
              format_duration(f.full_run_seconds_untrimmed).c_str());
    s += text("  tail              %.2f %% of the passes over 2 x the median, %.2f %% over 5 x, "
              "%.2f %% over 10 x\n",
              100.0 * f.pass_tail[0], 100.0 * f.pass_tail[1], 100.0 * f.pass_tail[2]);
    s += text("  sample            %s of timed passes", seconds_text(f.sample_seconds).c_str());
    // Without a target the number of passes was given directly, so there is no "about" time to set
    // beside the real one.
    s += std::isnan(m.sample_target_seconds) ? text("   (%d passes)\n", m.passes)
                                             : text("   (%d passes, for about %s)\n", m.passes,
                                                    seconds_text(m.sample_target_seconds).c_str());
    s += text("  other processes   %.2f cores during the passes; %lld free (%lld cores, %d ranks "
              "on rank 0's host)\n",
              m.other_cpu_cores, static_cast<long long>(f.free_cores),
              static_cast<long long>(m.host_cores), m.host_ranks);
    // The estimate above is printed unchanged; the warning says only which way it is likely to be
    // off.
    if (f.machine_busy) {
        s += "  warning: the machine is busy: other processes took more than its free cores, "
             "so the passes, and the estimate, are slower than on a quiet machine\n";
    }
    return s;
}

} // namespace

// Joins the sections with an empty line between them. It measures nothing and derives next to
// nothing, so f must come from derive_figures on the same m.
std::string format_summary(const machine_info& info, const bench_measurements& m,
                           const bench_figures& f) {
    std::string s = summary_header(info, m) + "\n" + summary_passes(f) + "\n" + summary_slowest(f) +
                    "\n" + summary_memory(m, f) + "\n" + summary_in_cache(info, m, f) + "\n";
    s += text("Setup               %s   (the rank's block: its grids and initial field, slowest "
              "rank)\n",
              seconds_text(f.setup_seconds).c_str());
    return s + summary_estimate(m, f);
}

std::string format_rank_table(const bench_measurements& m, const bench_figures& f) {
    // Both rates are of the NaN step, alone and with the ranks at work together, so that a gap
    // between them shows what the ranks cost each other.
    const std::vector<double> alone = rank_glups(m.cache_pass_seconds_alone, m);
    const std::vector<double> together = rank_glups(m.cache_pass_seconds_nan, m);
    std::string s = "Per rank (medians per pass; kernel: the in-cache step on the NaN field, "
                    "GLUP/s)\n";
    // The headings are spaced by hand to the widths in the row format below; a change to one needs
    // a change to the other.
    s += "  rank        step    interior       bands    exchange  kernel  alone  step/bound\n";
    for (std::size_t r = 0; r < m.rank_timings.size(); ++r) {
        const rank_timing& t = m.rank_timings[r];
        const auto rank = static_cast<std::int32_t>(r);
        // The rates and the bound go through at_rank, so a rank without an in-cache time still
        // gets its row. Ten characters hold the longest time below a second, such as "123.456 ms".
        s += text("  %4d  %10s  %10s  %10s  %10s  %6.3f  %5.3f  %10.2f\n", rank,
                  seconds_text(t.step_median).c_str(), seconds_text(t.interior_median).c_str(),
                  seconds_text(t.bands_median).c_str(), seconds_text(t.exchange_median).c_str(),
                  at_rank(together, rank), at_rank(alone, rank),
                  ratio(t.step_median, at_rank(f.rank_step_bound_seconds, rank)));
    }
    return s;
}

} // namespace heat2d
