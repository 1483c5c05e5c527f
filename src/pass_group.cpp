// A group of consecutive passes: each its row exchange, then its step.
#include "pass_group.hpp"

#include "exchange/exchange_rows.hpp"
#include "stepping/explicit_step.hpp"

namespace heat2d {

void run_pass_group(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                    std::int32_t p, std::int32_t m0, std::int32_t count) {
    if (!splits(rp, count)) {
        for (std::int32_t k = 0; k < count; ++k) {
            exchange_rows(lg, rp, my_id, p);
            explicit_step(lg, rp, my_id, p, m0 + k);
        }
        return;
    }
    // The interior needs nothing from the neighbours: it goes ahead before
    // the group's first exchange, and the edge rows catch up pass by pass.
    advance_interior(lg, rp, sr, my_id, p, m0, count);
    for (std::int32_t s = 1; s <= count; ++s) {
        exchange_rows(lg, rp, my_id, p);
        finish_edge_rows(lg, rp, sr, my_id, p, m0, count, s);
    }
}

} // namespace heat2d
