// heat2d-small-digest: heat2d-small that, after its report line, prints every
// rank's field digest as heat2d-probe does, so that a test can check what the
// driver's own pass loop computed. Built a second time as
// heat2d-grouped-digest, on blocks that the driver takes in groups of passes.
#include <cstdio>

#include "digest.hpp"
#include "run_driver.hpp"
#include "small_parameters.hpp"

namespace {

void print_digests(const heat2d::rank_block& b) {
    heat2d::print_rank_digests(stdout, b.grids().u, b.my_id(), b.ranks());
}

} // namespace

int main(int argc, char** argv) {
#ifdef HEAT2D_GROUPED_RUN
    return heat2d::run_heat2d(&argc, &argv, heat2d::testing::make_grouped_parameters,
                              print_digests);
#else
    return heat2d::run_heat2d(&argc, &argv, heat2d::testing::make_small_parameters, print_digests);
#endif
}
