// The sample of a rank's timed passes: its trim, means, quarters and tail.
#include "bench/bench_sample.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace heat2d {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Which passes the trim drops: of the n / trim_one_in longest (ties: the
// earlier first), those beyond trim_factor x the median pass, `middle`.
std::vector<char> trim_marks(const std::vector<double>& passes, double middle) {
    std::vector<char> dropped(passes.size(), 0);
    // Integer division sets the cap, so 199 passes allow none to be dropped, 200 allow one and
    // 1000 allow five.
    const std::size_t most = passes.size() / static_cast<std::size_t>(trim_one_in);
    if (most == 0) {
        return dropped;
    }
    const double beyond = trim_factor * middle;
    // Indices are sorted instead of the times, so that each mark lands on its pass in run order.
    // The quarter means depend on that order.
    std::vector<std::size_t> order(passes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto longer = [&](std::size_t a, std::size_t b) {
        return passes[a] > passes[b] || (passes[a] == passes[b] && a < b);
    };
    const auto cut = order.begin() + static_cast<std::ptrdiff_t>(most);
    std::partial_sort(order.begin(), cut, order.end(), longer);
    for (auto k = order.begin(); k != cut; ++k) {
        // Being among the longest is not enough. With a median of 2 ms a pass of 19 ms stays in,
        // and one of 21 ms goes.
        dropped[*k] = passes[*k] > beyond ? 1 : 0;
    }
    return dropped;
}

// The mean of the passes from..to - 1 that the trim kept; NaN for none.
double kept_mean(const std::vector<double>& passes, const std::vector<char>& dropped,
                 std::size_t from, std::size_t to) {
    double sum = 0.0;
    std::size_t kept = 0;
    for (std::size_t k = from; k < to; ++k) {
        if (dropped[k] == 0) {
            sum += passes[k];
            ++kept;
        }
    }
    return kept > 0 ? sum / static_cast<double>(kept) : nan;
}

} // namespace

// The argument is taken by value because nth_element reorders it, while sample_passes still needs
// its passes in run order.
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
    // After nth_element nothing before `middle` is larger than it, so the largest value there is
    // the lower of the two middle ones. For 4, 1, 3, 2 the upper is 3, the lower 2 and the median
    // 2.5.
    const double lower = *std::max_element(values.begin(), middle);
    return lower + (upper - lower) / 2.0;
}

// One median and one set of trim marks, both from the whole sample, serve the trimmed mean and the
// quarters alike, so a quarter is not judged by its own median. The tail counts trimmed passes
// too.
pass_sample sample_passes(const std::vector<double>& passes) {
    pass_sample s;
    const std::size_t n = passes.size();
    s.passes = static_cast<std::int32_t>(n);
    const std::vector<char> none(n, 0);
    const double middle = median(passes);
    const std::vector<char> dropped = trim_marks(passes, middle);
    s.trimmed = static_cast<std::int32_t>(std::count(dropped.begin(), dropped.end(), 1));
    s.mean = kept_mean(passes, none, 0, n);
    s.trimmed_mean = kept_mean(passes, dropped, 0, n);
    if (n >= s.quarter_means.size()) {
        for (std::size_t q = 0; q < s.quarter_means.size(); ++q) {
            // Multiplying before dividing makes neighbouring quarters share their cut, so no pass
            // is lost or counted twice. Ten passes are cut at 0, 2, 5, 7 and 10.
            s.quarter_means[q] = kept_mean(passes, dropped, q * n / 4, (q + 1) * n / 4);
        }
    }
    if (n > 0) {
        for (std::size_t k = 0; k < tail_factors.size(); ++k) {
            const auto beyond = std::count_if(passes.begin(), passes.end(), [&](double p) {
                return p > tail_factors[k] * middle;
            });
            s.tail[k] = static_cast<double>(beyond) / static_cast<double>(n);
        }
    }
    return s;
}

std::int32_t passes_for_seconds(double seconds, double pace, std::int32_t depth,
                                std::int32_t most_passes) {
    const std::int32_t most_groups = std::max(most_passes / depth, 1);
    // Written as a negation so that a NaN pace, which fails every comparison, also ends here.
    if (!(pace > 0.0)) {
        return depth;
    }
    // Rounded up to whole groups: 2 s at 0.03 s per pass and depth 8 is 8.33 groups, so 9 groups
    // or 72 passes. The clamp works on the double, before the cast, so a huge quotient cannot
    // overflow the integer.
    const double groups = std::ceil(seconds / pace / depth);
    return depth * static_cast<std::int32_t>(std::clamp(groups, 1.0, double(most_groups)));
}

} // namespace heat2d
