// The in-cache speed of heat2d's step on one core, on the finite field and on
// the standing NaN field: explicit_step on a 31 x 1024 middle-rank block that
// stays in L2, best of many batches of 10 passes. It uses only the step's
// public interface, so the same file builds against any commit's library, for
// same-run comparisons of two kernels (see docs/performance.md):
//
//   mpicxx -O3 -march=native -ffp-contract=off -std=c++20 -I TREE/src \
//       [-DHEAT2D_HAS_MIRROR] scripts/incache-kernel.cpp TREE/BUILD/libheat2d_core.a
//   taskset -c CPU ./a.out [BATCHES]
//
// HEAT2D_HAS_MIRROR: the tree's local_grid has own_rows_written, which a
// writer of the grid's rows must call. Prints one JSON line per field.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"

using namespace heat2d;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    const int batches = argc > 1 ? std::atoi(argv[1]) : 200;
    constexpr int my_id = 1;
    constexpr int p = 3;
    run_parameters rp = make_run_parameters(p);
    rp.nx = 30;
    rp.ny = 1024;
    for (int nan_field = 0; nan_field <= 1; ++nan_field) {
        local_grid lg = make_local_grid(rp, my_id);
        grid start = make_grid(lg.u.rows, lg.u.cols);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < lg.u.rows; ++i) {
            for (int j = 0; j < rp.ny; ++j) {
                start[i][j] = nan_field ? nan : lg.u[i][j];
            }
        }
        double best = std::numeric_limits<double>::infinity();
        for (int b = 0; b < batches; ++b) {
            // Ten passes from the initial field stay far from overflow.
            for (int i = 0; i < lg.u.rows; ++i) {
                std::memcpy(lg.u[i], start[i], sizeof(double) * rp.ny);
            }
#ifdef HEAT2D_HAS_MIRROR
            own_rows_written(lg);
#endif
            // On the NaN field one untimed pass sets the edges to 0.0: the
            // field then stands still, as in a full run after pass 125.
            if (nan_field) {
                explicit_step(lg, rp, my_id, p, 1);
            }
            const double t0 = now();
            for (int m = 1; m <= 10; ++m) {
                explicit_step(lg, rp, my_id, p, m);
            }
            best = std::min(best, (now() - t0) / 10);
        }
        const double cells = double(rp.nx + 1) * (rp.ny - 2);
        std::printf("{\"field\": \"%s\", \"ns_per_cell\": %.4f, \"glups\": %.4f}\n",
                    nan_field ? "nan" : "finite", best / cells * 1e9, cells / best * 1e-9);
    }
}
