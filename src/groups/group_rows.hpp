// The working rows of a run's groups of passes, made once for the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "groups/group_plan.hpp"
#include "problem/local_grid.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

// A level of the interior sweep keeps three rows: the wave that makes row i
// reads rows i - 1 and i of the level below from the two waves before.
inline constexpr std::int32_t rows_per_level = 3;

// The bands take the interior's two outermost rows on either side of every
// level short of the group's last.
inline constexpr std::int32_t kept_per_side = 2;

// The bytes group_rows asks the allocator for with this plan: nothing for
// plain passes.
std::int64_t group_rows_bytes(const run_parameters& rp, const group_plan& plan) noexcept;

class group_rows {
  public:
    group_rows(const run_parameters& rp, const group_plan& plan);

    const group_plan& plan() const noexcept { return plan_; }

    // Row i of level s (1 .. depth) of the sweep, within the current panel's
    // window.
    double* level(std::int32_t s, std::int32_t i) const noexcept {
        return levels_[(s - 1) * rows_per_level + i % rows_per_level];
    }
    // Level s (1 .. depth - 1) of a side's kept rows: k = 0 the row next to
    // the band, k = 1 the row inward of it.
    double* kept(side sd, std::int32_t s, std::int32_t k) const noexcept {
        const std::int32_t first = sd == side::left ? 0 : kept_per_side * (plan_.depth - 1);
        return kept_[first + (s - 1) * kept_per_side + k];
    }
    // Row i's held columns, between two panels.
    double* held(std::int32_t i) const noexcept {
        return held_.get() + static_cast<std::ptrdiff_t>(plan_.halo) * i;
    }

  private:
    group_plan plan_;
    grid levels_;
    grid kept_;
    double_array held_;
};

} // namespace heat2d
