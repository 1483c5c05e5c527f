// The passes of a run as heat2d makes them.
#include "pass_schedule.hpp"

#include "exchange/exchange_rows.hpp"

namespace heat2d {

void heat2d_hooks::exchange(rank_block& b, std::int32_t) {
    exchange_rows(b);
}

} // namespace heat2d
