// heat2d-small: the heat2d run driver, unchanged, on a grid small enough that
// a whole run (setup, every pass, report) takes moments.
#include "run_driver.hpp"
#include "small_parameters.hpp"

int main(int argc, char** argv) {
    return heat2d::run_heat2d(&argc, &argv, heat2d::testing::make_small_parameters);
}
