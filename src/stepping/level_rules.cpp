// The rules every new row follows.
#include "stepping/level_rules.hpp"

#include "stepping/edge_values.hpp"

namespace heat2d {

void level_rules::make_row(std::int32_t i, double t, const stencil_rows& in, const row_output& out,
                           std::int32_t width, store_policy stores) const {
    if (i == b_.edge_row()) {
        // Edge values replace all of the row's stencil values: none are
        // computed.
        set_edge_row(out.row, b_.parameters(), t, b_.edge_x());
    } else {
        stencil_row(in, out, width, k_, stores);
    }
    set_edge_columns(out.row, width, t, b_.x(i));
}

} // namespace heat2d
