// The edge phase alone.
#include "apply_edge_values.hpp"

#include "problem/level_writer.hpp"
#include "stepping/edge_values.hpp"

namespace heat2d::testing {

void apply_edge_values(rank_block& b, std::int32_t m) {
    const level_writer w(b);
    const double t = level_time(m, b.parameters().dt);
    if (b.edge_row() != 0) {
        set_edge_row(w.u_new(b.edge_row()), b.parameters(), t, b.edge_x());
    }
    // The columns come after the rows, so the end cells of an edge row take
    // the y edges' values.
    for (std::int32_t i = 1; i <= b.own_rows(); ++i) {
        set_edge_columns(w.u_new(i), b.columns(), t, b.x(i));
    }
}

} // namespace heat2d::testing
