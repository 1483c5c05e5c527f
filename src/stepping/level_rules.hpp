// The rules every new row follows, in a plain pass and in a group of passes
// alike: the role's edge row takes edge values only, any other row the
// stencil; then the y edge columns.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"
#include "stepping/row_kernel.hpp"

namespace heat2d {

class level_rules {
  public:
    explicit level_rules(const rank_block& b) noexcept
        : b_(b), k_(make_stencil_constants(b.parameters())) {}

    const stencil_constants& constants() const noexcept { return k_; }

    // Own row i of the level at time t into out.row, from rows i - 1, i and
    // i + 1 of the level before: `width` columns, the whole row or a window
    // of it, whose outer columns take edge values that matter only at the
    // grid's own edges. An edge row is always made whole.
    void make_row(std::int32_t i, double t, const stencil_rows& in, const row_output& out,
                  std::int32_t width, store_policy stores = store_policy::plain()) const;

  private:
    const rank_block& b_;
    stencil_constants k_;
};

} // namespace heat2d
