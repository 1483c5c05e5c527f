// The edge phase alone: the values on the edges of the square that the
// block's role makes it hold, set in u_new at the time of level m.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"
#include "stepping/edge_values.hpp"

namespace heat2d::testing {

// With the boundary function as a parameter, so that tests can watch every
// call; `boundary(t, x, y)` returns the edge value.
template <class Boundary>
void apply_edge_values_using(rank_block& b, std::int32_t m, Boundary&& boundary) {
    const level_writer w(b);
    const double t = level_time(m, b.parameters().dt);
    if (b.edge_row() != 0) {
        set_edge_row(w.u_new(b.edge_row()), b.parameters(), t, b.edge_x(), boundary);
    }
    // The columns come after the rows, so the end cells of an edge row take
    // the y edges' values.
    for (std::int32_t i = 1; i <= b.own_rows(); ++i) {
        set_edge_columns(w.u_new(i), b.columns(), t, b.x(i), boundary);
    }
}

void apply_edge_values(rank_block& b, std::int32_t m);

} // namespace heat2d::testing
