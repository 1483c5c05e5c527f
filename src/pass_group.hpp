// A group of consecutive passes: each its row exchange, then its step.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/split_tiling.hpp"

namespace heat2d {

// Passes m0 .. m0 + count - 1 (count 1 .. sr.depth). Each pass trades the
// same rows with the neighbours as a plain pass, and the grid ends in the
// state that count plain passes leave; when the block allows it, the steps
// read the block from memory once for the whole group.
void run_pass_group(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                    std::int32_t p, std::int32_t m0, std::int32_t count);

} // namespace heat2d
