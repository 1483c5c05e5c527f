// The commit phase alone.
#include "commit_and_refresh.hpp"

#include <cstring>

#include "problem/level_writer.hpp"

namespace heat2d::testing {

void commit_and_refresh(rank_block& b) {
    level_writer w(b);
    const std::int32_t n = b.own_rows();
    const std::size_t row_bytes = static_cast<std::size_t>(b.columns()) * sizeof(double);
    for (std::int32_t i = 1; i <= n; ++i) {
        std::memcpy(w.u(i), w.u_new(i), row_bytes);
    }
    // Both ghost copies read rows the loop has just committed, so they must follow it.
    std::memcpy(w.u(0), w.u(1), row_bytes);
    std::memcpy(w.u(n + 1), w.u(n), row_bytes);
    // Taking the writer withdrew the mirror; it is set again only once u matches u_new.
    w.set_mirrored();
}

} // namespace heat2d::testing
