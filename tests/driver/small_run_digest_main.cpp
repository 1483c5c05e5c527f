// heat2d-small-digest: heat2d-small that, after its report line, prints every
// rank's field digest as heat2d-probe does, so that a test can check what the
// driver's own run computed. Built a second time as heat2d-grouped-digest, on
// blocks that the driver takes in groups of passes.
#include <mpi.h>

#include <cstdio>

#include "common/digest.hpp"
#include "run_driver.hpp"
#include "small_parameters.hpp"

int main(int argc, char** argv) {
#ifdef HEAT2D_GROUPED_RUN
    const heat2d::parameter_maker make_parameters = heat2d::testing::make_grouped_parameters;
#else
    const heat2d::parameter_maker make_parameters = heat2d::testing::make_small_parameters;
#endif
    MPI_Init(&argc, &argv);
    int my_id = 0;
    int p = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_id);
    MPI_Comm_size(MPI_COMM_WORLD, &p);
    const heat2d::rank_block b = heat2d::run_timed(make_parameters, my_id, p);
    heat2d::print_rank_digests(stdout, b.grids().u, my_id, p);
    MPI_Finalize();
    return 0;
}
