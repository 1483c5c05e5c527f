// A group of consecutive passes: each its row exchange, then its step.
#include "pass_group.hpp"

#include "exchange/exchange_rows.hpp"

namespace heat2d {

void run_pass_group(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                    std::int32_t p, std::int32_t m0, std::int32_t count) {
    run_pass_group_with(lg, rp, sr, my_id, p, m0, count,
                        [&](std::int32_t) { exchange_rows(lg, rp, my_id, p); });
}

} // namespace heat2d
