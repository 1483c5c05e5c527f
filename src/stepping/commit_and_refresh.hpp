// Makes the new level current and refreshes the ghost rows of `u`.
#pragma once

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// Copies own rows 1 .. nx + 1 of u_new into u, then row 1 into ghost row 0 and
// row nx + 1 into ghost row nx + 2. The exchange of the next pass overwrites
// each ghost row that faces a neighbour. Own rows of u_new then mirror u, and
// lg.u_new_mirrors_u says so.
void commit_and_refresh(local_grid& lg, const run_parameters& rp) noexcept;

} // namespace heat2d
