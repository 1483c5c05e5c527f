// The plain step on a rank's block: the stencil, the edge values and the
// commit of the new level, in one sweep over the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "problem/rank_block.hpp"
#include "stepping/level_rules.hpp"

namespace heat2d {

// The plain step's notes of which vectors of a row took new values
// (row_kernel.hpp), for two rows at a time: row i + 2 takes row i's after
// row i's commit.
class step_notes {
  public:
    // Room for rows of `width` columns: a note per column and three more,
    // more than a row of any vector width needs.
    explicit step_notes(std::int32_t width) : per_row_(per_row(width)), notes_(2 * per_row_, 0) {}

    // The bytes the notes of rows of `width` columns ask the allocator for.
    static std::int64_t bytes(std::int32_t width) noexcept {
        return static_cast<std::int64_t>(2 * per_row(width));
    }

    std::uint8_t* of(std::int32_t i) noexcept {
        return notes_.data() + static_cast<std::size_t>(i % 2) * per_row_;
    }

  private:
    static std::size_t per_row(std::int32_t width) noexcept {
        return static_cast<std::size_t>(width) + 3;
    }

    std::size_t per_row_;
    std::vector<std::uint8_t> notes_;
};

// Turns level m - 1 in u (ghost rows filled by this pass's exchange) into
// level m, at time m * dt, by the block's rules, and leaves it in the own
// rows of both grids, with ghost rows 0 and n + 1 of u refreshed from rows 1
// and n: the state that the stencil over all own rows, then the role's edge
// values, then the copy of the own rows of u_new into u and the refresh
// leave, bit for bit. u_new then mirrors u.
void explicit_step(rank_block& b, const level_rules& rules, step_notes& notes, std::int32_t m);

} // namespace heat2d
