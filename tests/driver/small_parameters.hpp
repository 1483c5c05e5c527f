// The grid of the small runs of the driver: the built-in steps and time
// levels cut down so that a whole run takes moments, with rows wide enough
// for the vector kernel.
#pragma once

#include "problem/run_parameters.hpp"

namespace heat2d::testing {

inline run_parameters make_small_parameters(std::int32_t p) {
    run_parameters rp = make_run_parameters(p);
    rp.nx = 6;
    rp.ny = 40;
    rp.nt = 40; // 39 passes: the field is still finite, so every pass shows
    return rp;
}

// Blocks of 121 rows of 10,000 columns at 2 ranks, far larger than the
// cache, so that the driver takes its passes in groups; 19 passes leave a
// last group shorter than the others.
inline run_parameters make_grouped_parameters(std::int32_t p) {
    run_parameters rp = make_run_parameters(p);
    rp.nx = 120;
    rp.ny = 10000;
    rp.nt = 20;
    return rp;
}

} // namespace heat2d::testing
