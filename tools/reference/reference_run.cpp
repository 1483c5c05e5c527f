// A p-rank run of heat2d computed in one process, cell by cell.
#include "reference_run.hpp"

#include <algorithm>

#include "fnv1a.hpp"
#include "ieee_arithmetic.hpp"

namespace heat2d::reference {

namespace {

// Ranks first .. last of a job of p ranks.
job make_ranks(const parameters& rp, std::int32_t p, std::int32_t first, std::int32_t last) {
    job j{rp, p, {}, first};
    j.blocks.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::int32_t r = first; r <= last; ++r) {
        j.blocks.push_back(make_block(rp, r));
    }
    return j;
}

} // namespace

job make_job(const parameters& rp, std::int32_t p) {
    return make_ranks(rp, p, 0, p - 1);
}

job make_window(const parameters& rp, std::int32_t p, std::int32_t rank, std::int32_t passes) {
    // Blocks of nx + 1 own rows each, and one more on either side, so that
    // no value from a window's end reaches the rank's own rows.
    const std::int64_t reach = std::int64_t{passes} / (std::int64_t{rp.nx} + 1) + 2;
    const auto first = static_cast<std::int32_t>(std::max<std::int64_t>(0, rank - reach));
    const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(p - 1, rank + reach));
    return make_ranks(rp, p, first, last);
}

void plain_step(block& b, const parameters& rp, std::int32_t my_id, std::int32_t p,
                std::int32_t m) {
    const ieee_arithmetic ieee;
    const std::int32_t nx = rp.nx;
    const std::int32_t ny = rp.ny;
    rows& u = b.u;
    rows& un = b.u_new;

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
            un[1][j] = edge_value(t, 0.0, b.y[j]);
        }
    } else if (my_id == p - 1) {
        for (std::int32_t j = 0; j < ny; ++j) {
            un[nx + 1][j] = edge_value(t, 1.0, b.y[j]);
        }
    }
    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        un[i][0] = edge_value(t, b.x[i], 0.0);
        un[i][ny - 1] = edge_value(t, b.x[i], 1.0);
    }

    for (std::int32_t i = 1; i <= nx + 1; ++i) {
        u[i] = un[i];
    }
    u[0] = u[1];
    u[nx + 2] = u[nx + 1];
}

void run_pass(job& j, std::int32_t m) {
    const std::int32_t nx = j.rp.nx;
    const auto count = static_cast<std::int32_t>(j.blocks.size());
    // Every rank sends the outer rows it holds at the start of the pass, so
    // all ghost rows are filled before any block steps.
    for (std::int32_t k = 0; k < count; ++k) {
        if (k > 0) {
            j.blocks[k].u[0] = j.blocks[k - 1].u[nx + 1];
        }
        if (k < count - 1) {
            j.blocks[k].u[nx + 2] = j.blocks[k + 1].u[1];
        }
    }
    for (std::int32_t k = 0; k < count; ++k) {
        plain_step(j.blocks[k], j.rp, j.first + k, j.p, m);
    }
}

std::uint64_t block_digest(const block& b) {
    std::uint64_t h = fnv_offset_basis;
    for (const std::vector<double>& row : b.u) {
        h = fnv1a(h, row.data(), row.size() * sizeof(double));
    }
    return h;
}

std::vector<std::uint64_t> digests(const job& j) {
    std::vector<std::uint64_t> out;
    for (const block& b : j.blocks) {
        out.push_back(block_digest(b));
    }
    return out;
}

std::uint64_t digest_of(const job& j, std::int32_t rank) {
    return block_digest(j.blocks.at(static_cast<std::size_t>(rank - j.first)));
}

} // namespace heat2d::reference
