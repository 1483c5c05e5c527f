// The rules every new row follows, in a plain pass and in a group of passes
// alike: the role's edge row takes edge values only, any other row the
// stencil; then the edge columns. Made once per run, with the constants every
// row is computed with.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"
#include "stepping/edge_values.hpp"
#include "stepping/row_kernel.hpp"

namespace heat2d {

class level_rules {
  public:
    explicit level_rules(const rank_block& b) noexcept
        : b_(b), k_(make_stencil_constants(b.parameters())) {}

    const rank_block& block() const noexcept { return b_; }
    const stencil_constants& constants() const noexcept { return k_; }

    // Own row i of the level at time t into out.row, from rows i - 1, i and
    // i + 1 of the level before: `width` columns, the whole row or a window
    // of it, whose outer columns take edge values that matter only at the
    // square's own edges. An edge row is always made whole, and noted
    // nowhere.
    template <class Output, class Fetch = fetch_nothing>
    void make_row(std::int32_t i, double t, const stencil_rows& in, const Output& out,
                  std::int32_t width, Fetch fetch = {}) const {
        if (i == b_.edge_row()) {
            // Edge values replace all of the row's stencil values: none are
            // computed.
            set_edge_row(out.row, b_.parameters(), t, b_.edge_x());
        } else {
            stencil_row(in, out, width, k_, fetch);
        }
        set_edge_columns(out.row, width, t, b_.x(i));
    }

  private:
    const rank_block& b_;
    stencil_constants k_;
};

} // namespace heat2d
