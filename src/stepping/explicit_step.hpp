// One explicit time step on a rank's block: the stencil, the edge values and
// the commit of the new level, in one sweep over the rows.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"
#include "stepping/row_kernel.hpp"

namespace heat2d {

// How a step stores the new level: ordinary stores while the block fits the
// cache, streaming ones (with the rows ahead read in) once it is far larger.
store_policy::kind step_stores(const rank_block& b) noexcept;

// Turns level m - 1 in u (ghost rows filled by this pass's exchange) into
// level m, at time m * dt, and leaves it in the own rows of both grids, with
// ghost rows 0 and n + 1 of u refreshed from rows 1 and n: the state that the
// stencil over all own rows, then the role's edge values, then the copy of
// the own rows of u_new into u and the refresh leave, bit for bit.
void explicit_step(rank_block& b, std::int32_t m);
void explicit_step(rank_block& b, std::int32_t m, store_policy::kind stores);

} // namespace heat2d
