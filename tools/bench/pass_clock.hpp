// The clock of heat2d-bench's timed passes: readings at the points of the
// pass schedule, turned into each pass's exchange, step and whole time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pass_schedule.hpp"

namespace heat2d {

// MPI_Wtime, in seconds.
double mpi_seconds() noexcept;

// Each pass's times, in the order of the passes.
struct pass_times {
    std::vector<double> pass;     // its exchange and its step
    std::vector<double> exchange; // its exchange alone
    std::vector<double> step;     // its step alone: its interior share and its bands
    std::vector<double> interior; // its share of its group's interior sweep
    std::vector<double> bands;    // from the end of its exchange to the end of its step
};

// Readings of `now` at the schedule points of passes first .. first +
// passes - 1, for the `reached` of the timed passes' hooks. A pass is its
// exchange and its step, up to the end of its step; a group's interior
// sweep, made before the group's first exchange for all of its passes, is
// shared out evenly among them as step time. Nothing between the end of a
// group's last step and the start of the next group belongs to a pass.
class pass_clock {
  public:
    using clock = double (*)() noexcept;

    pass_clock(std::int32_t first, std::int32_t passes, clock now = mpi_seconds);

    void reached(schedule_point at, std::int32_t m);

    pass_times times() const;

  private:
    struct group {
        std::size_t first; // index of its first pass
        double start;
        double interior = 0.0;
    };

    std::int32_t first_;
    clock now_;
    std::vector<group> groups_;
    std::vector<double> exchange_start_;
    std::vector<double> exchange_end_;
    std::vector<double> step_end_;
};

} // namespace heat2d
