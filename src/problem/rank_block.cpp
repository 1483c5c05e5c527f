// One rank's part of the grid and its role.
#include "problem/rank_block.hpp"

namespace heat2d {

rank_block::rank_block(const run_parameters& rp, std::int32_t my_id, std::int32_t p)
    : rp_(rp), my_id_(my_id), p_(p), n_(rp.nx + 1),
      edge_row_(my_id == 0 ? 1 : (my_id == p - 1 ? rp.nx + 1 : 0)),
      last_(my_id != 0 && my_id == p - 1), lg_(make_local_grid(rp, my_id)),
      notes_(2 * notes_per_row(rp.ny), 0) {}

std::int64_t rank_block_bytes(const run_parameters& rp) noexcept {
    return local_grid_bytes(rp) + static_cast<std::int64_t>(2 * notes_per_row(rp.ny));
}

} // namespace heat2d
