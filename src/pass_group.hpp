// A group of consecutive passes: each its row exchange, then its step.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"
#include "stepping/split_tiling.hpp"

namespace heat2d {

// Passes m0 .. m0 + count - 1 (count 1 .. sr.depth), with `exchange(m)`
// making pass m's row exchange: exchange_rows in heat2d, a clocked or a
// stand-in one in the tools and tests. Each pass trades the same rows as a
// plain pass, and the grid ends in the state that count plain passes leave;
// when the block allows it, the steps read the block from memory once for
// the whole group.
template <class Exchange>
void run_pass_group_with(local_grid& lg, const run_parameters& rp, split_rows& sr,
                         std::int32_t my_id, std::int32_t p, std::int32_t m0, std::int32_t count,
                         Exchange&& exchange) {
    if (!splits(rp, count)) {
        for (std::int32_t m = m0; m < m0 + count; ++m) {
            exchange(m);
            explicit_step(lg, rp, my_id, p, m);
        }
        return;
    }
    // The interior needs nothing from the neighbours: it goes ahead before
    // the group's first exchange, and the edge rows catch up pass by pass.
    advance_interior(lg, rp, sr, my_id, p, m0, count);
    for (std::int32_t s = 1; s <= count; ++s) {
        exchange(m0 - 1 + s);
        finish_edge_rows(lg, rp, sr, my_id, p, m0, count, s);
    }
}

// The group as heat2d runs it, with exchange_rows.
void run_pass_group(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                    std::int32_t p, std::int32_t m0, std::int32_t count);

} // namespace heat2d
