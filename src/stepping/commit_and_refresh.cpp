// Makes the new level current and refreshes the ghost rows of `u`.
#include "stepping/commit_and_refresh.hpp"

#include <cstring>

namespace heat2d {

void commit_and_refresh(local_grid& lg, const run_parameters& rp) noexcept {
    const std::int32_t nx = rp.nx;
    const std::size_t row_bytes = static_cast<std::size_t>(rp.ny) * sizeof(double);
    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        std::memcpy(lg.u[i], lg.u_new[i], row_bytes);
    }
    std::memcpy(lg.u[0], lg.u[1], row_bytes);
    std::memcpy(lg.u[nx + 2], lg.u[nx + 1], row_bytes);
    lg.u_new_mirrors_u = true;
}

} // namespace heat2d
