// One explicit time step on a rank's block: stencil, edge values, commit.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// Turns level m - 1 in u (ghost rows filled by this pass's exchange) into
// level m, at time m * dt, and leaves it in the own rows of both grids, with
// ghost rows 0 and nx + 2 of u refreshed from rows 1 and nx + 1. The state it
// leaves is exactly that of stencil_update, apply_edge_values and
// commit_and_refresh called in turn; it gets there in one sweep over the block.
void explicit_step(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p,
                   std::int32_t m);

// The sweep with the store policy made explicit: with `stream_new_level`,
// rows of u_new are written with non-temporal stores, which skip reading the
// destination into the cache first; that pays when the block is far larger
// than the cache and u_new is not read again before it would be evicted.
void explicit_step_sweep(local_grid& lg, const run_parameters& rp, std::int32_t my_id,
                         std::int32_t p, std::int32_t m, bool stream_new_level);

// The policy explicit_step uses for a block of this size.
bool streaming_pays(const run_parameters& rp) noexcept;

} // namespace heat2d
