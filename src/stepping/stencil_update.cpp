// The explicit five-point update of a rank's own rows.
#include "stepping/stencil_update.hpp"

namespace heat2d {

void stencil_row(const double* __restrict prev, const double* __restrict centre,
                 const double* __restrict next, double* __restrict out, std::int32_t j_begin,
                 std::int32_t j_end, double dt, double hx, double hy) noexcept {
    // dt multiplies the second difference before both divisions by the step;
    // forming dt / h^2 once would round differently.
    for (std::int32_t j = j_begin; j < j_end; ++j) {
        const double c = centre[j];
        const double sx = next[j] + prev[j];
        double ax = sx - 2.0 * c;
        ax = ax * dt;
        ax = ax / hx;
        ax = ax / hx;
        const double v = ax + c;
        const double sy = centre[j + 1] + centre[j - 1];
        double ay = sy - 2.0 * c;
        ay = ay * dt;
        ay = ay / hy;
        ay = ay / hy;
        out[j] = v + ay;
    }
}

void stencil_update(local_grid& lg, const run_parameters& rp) noexcept {
    const std::int32_t nx = rp.nx;
    const std::int32_t ny = rp.ny;
    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        stencil_row(lg.u[i - 1], lg.u[i], lg.u[i + 1], lg.u_new[i], 1, ny - 1, rp.dt, rp.hx,
                    rp.hy);
    }
}

} // namespace heat2d
