// A p-rank run of heat2d computed in one process, cell by cell.
#include "reference_run.hpp"

#include <algorithm>

#include "digest.hpp"

namespace heat2d::reference {

namespace {

void copy_row(const double* from, double* to, std::int32_t ny) {
    for (std::int32_t j = 0; j < ny; ++j) {
        to[j] = from[j];
    }
}

double zero_edge(double /*t*/, double /*x*/, double /*y*/) {
    return 0.0;
}

// Ranks first .. last of a job of p ranks.
job make_ranks(const run_parameters& rp, std::int32_t p, std::int32_t first, std::int32_t last) {
    job j{rp, p, {}, first};
    j.blocks.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::int32_t r = first; r <= last; ++r) {
        j.blocks.push_back(make_local_grid(rp, r));
    }
    return j;
}

} // namespace

job make_job(const run_parameters& rp, std::int32_t p) {
    return make_ranks(rp, p, 0, p - 1);
}

job make_window(const run_parameters& rp, std::int32_t p, std::int32_t rank, std::int32_t passes) {
    // Blocks of nx + 1 own rows each, and one more on either side, so that
    // no value from a window's end reaches the rank's own rows.
    const std::int64_t reach = std::int64_t{passes} / (std::int64_t{rp.nx} + 1) + 2;
    const auto first = static_cast<std::int32_t>(std::max<std::int64_t>(0, rank - reach));
    const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(p - 1, rank + reach));
    return make_ranks(rp, p, first, last);
}

void plain_step(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p,
                std::int32_t m) {
    const std::int32_t nx = rp.nx;
    const std::int32_t ny = rp.ny;
    grid& u = lg.u;
    grid& un = lg.u_new;

    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        for (std::int32_t j = 1; j <= ny - 2; ++j) {
            const double c = u[i][j];
            double ax = (u[i + 1][j] + u[i - 1][j]) - 2.0 * c;
            ax = ((ax * rp.dt) / rp.hx) / rp.hx;
            double ay = (u[i][j + 1] + u[i][j - 1]) - 2.0 * c;
            ay = ((ay * rp.dt) / rp.hy) / rp.hy;
            un[i][j] = (ax + c) + ay;
        }
    }

    const double t = static_cast<double>(m) * rp.dt;
    if (my_id == 0) {
        for (std::int32_t j = 0; j < ny; ++j) {
            un[1][j] = zero_edge(t, 0.0, static_cast<double>(j) * rp.hy + rp.y0);
        }
    } else if (my_id == p - 1) {
        for (std::int32_t j = 0; j < ny; ++j) {
            un[nx + 1][j] = zero_edge(t, 1.0, static_cast<double>(j) * rp.hy + rp.y0);
        }
    }
    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        un[i][0] = zero_edge(t, lg.x[i], 0.0);
        un[i][ny - 1] = zero_edge(t, lg.x[i], 1.0);
    }

    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        copy_row(un[i], u[i], ny);
    }
    copy_row(u[1], u[0], ny);
    copy_row(u[nx + 1], u[nx + 2], ny);
}

void run_pass(job& j, std::int32_t m) {
    const std::int32_t nx = j.rp.nx;
    const std::int32_t ny = j.rp.ny;
    const auto count = static_cast<std::int32_t>(j.blocks.size());
    // Every rank sends the edge rows it holds at the start of the pass, so
    // all ghost rows are filled before any block steps.
    for (std::int32_t k = 0; k < count; ++k) {
        if (k > 0) {
            copy_row(j.blocks[k - 1].u[nx + 1], j.blocks[k].u[0], ny);
        }
        if (k < count - 1) {
            copy_row(j.blocks[k + 1].u[1], j.blocks[k].u[nx + 2], ny);
        }
    }
    for (std::int32_t k = 0; k < count; ++k) {
        plain_step(j.blocks[k], j.rp, j.first + k, j.p, m);
    }
}

std::vector<std::uint64_t> digests(const job& j) {
    std::vector<std::uint64_t> out;
    for (const local_grid& lg : j.blocks) {
        out.push_back(grid_digest(lg.u));
    }
    return out;
}

std::uint64_t digest_of(const job& j, std::int32_t rank) {
    return grid_digest(j.blocks.at(static_cast<std::size_t>(rank - j.first)).u);
}

} // namespace heat2d::reference
