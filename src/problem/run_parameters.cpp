// The run's built-in constants and the counts derived from them.
#include "problem/run_parameters.hpp"

namespace heat2d {

run_parameters make_run_parameters(std::int32_t p) {
    run_parameters rp{};
    rp.x0 = 0.0;
    rp.x1 = 1.0;
    rp.y0 = 0.0;
    rp.y1 = 1.0;
    rp.t0 = 0.0;
    rp.t1 = 1.0;
    rp.dt = 1e-6;
    rp.nt = static_cast<std::int32_t>((rp.t1 - rp.t0) / rp.dt);
    rp.hx = 1e-4;
    // Two divisions in this order: the quotient by p first, so that the row
    // count is floor(10000 / p) for every p the program meets.
    rp.nx = static_cast<std::int32_t>(((rp.x1 - rp.x0) / static_cast<double>(p)) / rp.hx);
    rp.hy = 1e-4;
    rp.ny = static_cast<std::int32_t>((rp.y1 - rp.y0) / rp.hy);
    return rp;
}

} // namespace heat2d
