// Rank 0's progress lines on standard error while heat2d-bench runs: none in
// the first few seconds, then one at each new phase and at most every few
// seconds within one.
#pragma once

#include <cstdint>
#include <string>

namespace heat2d {

class progress {
  public:
    // Lines only where `enabled` (rank 0), counting passes against `warmup`
    // untimed and `passes` timed ones.
    progress(bool enabled, std::int32_t warmup, std::int32_t passes);

    // The timed passes, once a sample of --seconds has its count.
    void set_passes(std::int32_t passes) { passes_ = passes; }

    // A new phase begins: `what` is said if the first seconds are over.
    void phase(const std::string& what);

    // Pass m begins a group: the pass is said if a line is due.
    void at_pass(std::int32_t m);

  private:
    static constexpr double quiet_seconds = 3.0;
    static constexpr double interval_seconds = 5.0;

    bool due(double now, bool new_phase) const;
    void say(double now, const std::string& what);

    bool enabled_;
    double start_;
    double last_;
    std::int32_t warmup_;
    std::int32_t passes_;
};

} // namespace heat2d
