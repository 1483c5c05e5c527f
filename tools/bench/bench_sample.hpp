// A rank's timed passes as a sample of the run's pace: the trim of rare
// stalls, the mean pass with and without it, its quarters and its tail; and
// how many passes a sample of some seconds takes. Nothing here measures.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace heat2d {

// The estimate's trim: of a sample of n passes, the longest passes are
// dropped, at most n / trim_one_in of them (none below 200 passes), and
// only those longer than trim_factor x the sample's median pass. A stray
// stall (another process on the core for a while, a page reclaim) makes a
// pass many times the median and is dropped. The common hiccups of a busy
// or fluctuating machine stay in the mean, as the run pays them: on the
// development VM at 15 ranks 1 pass in 7 to 12 takes over 2 x the median
// and 1 in 40 to 140 over 5 x, and the run pays for them as well
// (docs/records/estimate-runs.jsonl, the records' tail figures).
inline constexpr double trim_factor = 10.0;
inline constexpr std::int32_t trim_one_in = 200; // at most 0.5 % of the passes

// The multiples of the median pass that a sample's tail counts passes beyond.
inline constexpr std::array<int, 3> tail_factors = {2, 5, 10};

// One rank's timed passes as a sample of the run's pace: the mean pass, and
// the mean of the passes that the trim keeps, over the whole sample and
// over each of its four quarters (consecutive passes, n / 4 each, rounded
// down at each cut). NaN where there is no pass to take the mean of; every
// quarter NaN for fewer than 4 passes. Its tail: the fraction of its passes
// longer than each of tail_factors x the median pass, for the trim to be
// judged by.
struct pass_sample {
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();

    std::int32_t passes = 0;
    std::int32_t trimmed = 0; // passes dropped by the trim
    double mean = none;
    double trimmed_mean = none;
    std::array<double, 4> quarter_means = {none, none, none, none};
    std::array<double, tail_factors.size()> tail = {none, none, none};
};

// The sample of a rank's passes, in the order they ran.
pass_sample sample_passes(const std::vector<double>& passes);

// The median: the middle value, or the mean of the two middle values of an
// even count. NaN for no values.
double median(std::vector<double> values);

// The timed passes of a sample of about `seconds` at `pace` seconds per
// pass: whole groups of `depth` passes, at least one, at most
// `most_passes` rounded down to whole groups (and one group, if that is
// none); one group when there is no pace (0, negative or NaN).
std::int32_t passes_for_seconds(double seconds, double pace, std::int32_t depth,
                                std::int32_t most_passes);

} // namespace heat2d
