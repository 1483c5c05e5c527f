// One explicit time step on a rank's block: stencil, edge values, commit.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// Turns level m - 1 in u (ghost rows filled by this pass's exchange) into
// level m, at time m * dt, and leaves it in the own rows of both grids.
void explicit_step(local_grid& lg, const run_parameters& rp, std::int32_t my_id,
                   std::int32_t p, std::int32_t m);

} // namespace heat2d
