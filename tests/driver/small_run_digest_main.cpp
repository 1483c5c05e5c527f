// heat2d-small-digest: heat2d-small that, after its report line, prints every
// rank's field digest as heat2d-probe does, so that a test can check what the
// driver's own pass loop computed.
#include <mpi.h>

#include <cstdio>
#include <vector>

#include "digest.hpp"
#include "run_driver.hpp"
#include "small_parameters.hpp"

namespace {

void print_digests(const heat2d::local_grid& lg, const heat2d::run_parameters&, std::int32_t my_id,
                   std::int32_t p) {
    const std::uint64_t digest = heat2d::grid_digest(lg.u);
    std::vector<std::uint64_t> digests(my_id == 0 ? static_cast<std::size_t>(p) : 0);
    MPI_Gather(&digest, 1, MPI_UINT64_T, digests.data(), 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    if (my_id == 0) {
        for (int r = 0; r < p; ++r) {
            std::printf("rank %d digest %s\n", r, heat2d::hex_digest(digests[r]).c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return heat2d::run_heat2d(&argc, &argv, heat2d::testing::make_small_parameters, print_digests);
}
