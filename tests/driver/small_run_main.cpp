// heat2d-small: the heat2d run driver, unchanged, on a grid small enough that
// a whole run (setup, every pass, report) takes moments.
#include "problem/run_parameters.hpp"
#include "run_driver.hpp"

namespace {

heat2d::run_parameters make_small_parameters(std::int32_t p) {
    heat2d::run_parameters rp = heat2d::make_run_parameters(p);
    rp.nx = 6;
    rp.ny = 16;
    rp.nt = 200;
    return rp;
}

} // namespace

int main(int argc, char** argv) {
    return heat2d::run_heat2d(&argc, &argv, make_small_parameters);
}
