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

// How many passes the group starting at pass m takes when the last pass is
// `last`: sr.depth, or fewer at the end.
inline std::int32_t group_length(const split_rows& sr, std::int64_t m, std::int64_t last) noexcept {
    const std::int64_t left = last - m + 1;
    return static_cast<std::int32_t>(left < sr.depth ? left : sr.depth);
}

} // namespace heat2d
