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

} // namespace heat2d::testing
