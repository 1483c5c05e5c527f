// heat2d: explicit five-point solver of the 2-D diffusion equation on the unit
// square, one block of rows per MPI rank. Takes no options of its own.
#include "problem/run_parameters.hpp"
#include "run_driver.hpp"

int main(int argc, char** argv) {
    return heat2d::run_heat2d(&argc, &argv, heat2d::make_run_parameters);
}
