// Rank 0's progress lines on standard error while heat2d-bench runs.
#include "bench/progress.hpp"

#include <mpi.h>

#include <cstdio>

namespace heat2d {

// Prints a line with the elapsed seconds when a phase begins or, at intervals, when a pass does.
// Both callers ask due() first, and say() restarts the interval, so a phase line also puts off the
// next pass line.
progress::progress(bool enabled, std::int32_t warmup, std::int32_t passes)
    : enabled_(enabled), start_(MPI_Wtime()), last_(start_), warmup_(warmup), passes_(passes) {}

void progress::phase(const std::string& what) {
    const double now = MPI_Wtime();
    if (due(now, true)) {
        say(now, what);
    }
}

void progress::at_pass(std::int32_t m) {
    if (!enabled_) {
        return;
    }
    const double now = MPI_Wtime();
    if (due(now, false)) {
        // The count shown is m - 1 less any warm-up: with 10 warm-up passes, m = 10 gives warm-up
        // pass 9 and m = 11 gives pass 0 timed.
        say(now, m <= warmup_
                     ? "warm-up pass " + std::to_string(m - 1) + " of " + std::to_string(warmup_)
                     : "pass " + std::to_string(m - 1 - warmup_) + " of " +
                           std::to_string(passes_) + " timed");
    }
}

bool progress::due(double now, bool new_phase) const {
    // A phase line that falls in the quiet time is dropped, not kept for later.
    if (!enabled_ || now - start_ < quiet_seconds) {
        return false;
    }
    return new_phase || now - last_ >= interval_seconds;
}

void progress::say(double now, const std::string& what) {
    last_ = now;
    std::fprintf(stderr, "heat2d-bench: %s (%.0f s)\n", what.c_str(), now - start_);
}

} // namespace heat2d
