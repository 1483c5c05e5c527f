// The clock of heat2d-bench's timed passes.
#include "bench/pass_clock.hpp"

#include <mpi.h>

namespace heat2d {

// Stores raw clock readings while the passes run and leaves the arithmetic to times(), called once
// they are done. reached() files a reading under its pass's index, m - first_, and opens a group
// at each group_start, which must therefore come before that group's interior_end.
double mpi_seconds() noexcept {
    return MPI_Wtime();
}

pass_clock::pass_clock(std::int32_t first, std::int32_t passes, clock now)
    : first_(first), now_(now), exchange_start_(static_cast<std::size_t>(passes)),
      exchange_end_(exchange_start_.size()), step_end_(exchange_start_.size()) {
    // A group has one pass at the least: no reading allocates inside the
    // passes.
    groups_.reserve(exchange_start_.size());
}

void pass_clock::reached(schedule_point at, std::int32_t m) {
    // The clock is read before any bookkeeping, so that work does not delay the reading.
    const double t = now_();
    const auto k = static_cast<std::size_t>(m - first_);
    switch (at) {
    case schedule_point::group_start:
        groups_.push_back({k, t});
        return;
    case schedule_point::interior_end:
        groups_.back().interior = t - groups_.back().start;
        return;
    case schedule_point::exchange_start:
        exchange_start_[k] = t;
        return;
    case schedule_point::exchange_end:
        exchange_end_[k] = t;
        return;
    case schedule_point::step_end:
        step_end_[k] = t;
        return;
    }
}

pass_times pass_clock::times() const {
    const std::size_t n = step_end_.size();
    pass_times times{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n),
                     std::vector<double>(n), std::vector<double>(n)};
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        // A group runs up to the next one's first pass, the last up to n: with 6 passes and groups
        // starting at 0 and 4, they cover 0 to 3 and 4 to 5.
        const std::size_t end = g + 1 < groups_.size() ? groups_[g + 1].first : n;
        const double share = groups_[g].interior / static_cast<double>(end - groups_[g].first);
        for (std::size_t k = groups_[g].first; k < end; ++k) {
            times.exchange[k] = exchange_end_[k] - exchange_start_[k];
            times.interior[k] = share;
            times.bands[k] = step_end_[k] - exchange_end_[k];
            times.step[k] = share + times.bands[k];
            // With a share of 0.2 s, an exchange from 10.0 to 10.1 and a step end at 10.4, bands
            // is 0.3, step 0.5 and pass 0.6.
            times.pass[k] = share + (step_end_[k] - exchange_start_[k]);
        }
    }
    return times;
}

} // namespace heat2d
