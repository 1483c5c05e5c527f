// The step's three phases one after the other over the whole block, each as
// its own sweep: the plain order of a pass, against which the one-sweep step
// and the groups of passes are checked. Only the tests use them.
#pragma once

#include <cstdint>

#include "problem/rank_block.hpp"

namespace heat2d::testing {

// Inner columns 1 .. ny - 2 of own rows 1 .. n of u_new, from u, by the row
// kernel.
void stencil_update(rank_block& b);

} // namespace heat2d::testing
