// The row exchange on 2 to 5 ranks: ghost rows that face a neighbour take the
// neighbour's outer rows bit for bit, pass after pass; nothing else changes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "exchange/exchange_rows.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"

namespace {

constexpr double sentinel = -12345.0;

int rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

int size() {
    int s = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &s);
    return s;
}

// A value that names its pass, rank, row and column; some columns hold
// infinities and NaNs with payloads, which must arrive unchanged.
double tagged(int pass, int r, int i, int j, int ny) {
    if (j == 0) {
        return (r % 2 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
    }
    if (j == ny - 1) {
        return std::bit_cast<double>(std::uint64_t{0x7ff8000000000000} |
                                     (pass * 4096 + r * 64 + i));
    }
    return pass * 1e6 + r * 1e3 + i + j * 1e-3;
}

void check_exchange(std::int32_t nx, std::int32_t ny) {
    const int my_id = rank();
    const int p = size();
    heat2d::run_parameters rp = heat2d::make_run_parameters(p);
    rp.nx = nx;
    rp.ny = ny;
    heat2d::rank_block b(rp, my_id, p);
    const std::size_t bytes = static_cast<std::size_t>(ny) * sizeof(double);

    for (int pass = 1; pass <= 3; ++pass) {
        {
            const heat2d::level_writer w(b);
            for (int i = 0; i <= nx + 2; ++i) {
                for (int j = 0; j < ny; ++j) {
                    const bool ghost = i == 0 || i == nx + 2;
                    w.u(i)[j] = ghost ? sentinel : tagged(pass, my_id, i, j, ny);
                    w.u_new(i)[j] = sentinel;
                }
            }
        }
        heat2d::exchange_rows(b);
        const heat2d::local_grid& lg = b.grids();

        std::vector<double> expected(static_cast<std::size_t>(ny));
        const auto expect_row = [&](int from_rank, int from_row) {
            for (int j = 0; j < ny; ++j) {
                expected[j] = tagged(pass, from_rank, from_row, j, ny);
            }
            return expected.data();
        };
        // Left ghost row: the left neighbour's last own row.
        if (my_id > 0) {
            EXPECT_EQ(std::memcmp(lg.u[0], expect_row(my_id - 1, nx + 1), bytes), 0)
                << "rank " << my_id << " pass " << pass << " row 0";
        } else {
            EXPECT_EQ(lg.u[0][0], sentinel) << "the first rank's row 0 was written";
        }
        // Right ghost row: the right neighbour's first own row.
        if (my_id < p - 1) {
            EXPECT_EQ(std::memcmp(lg.u[nx + 2], expect_row(my_id + 1, 1), bytes), 0)
                << "rank " << my_id << " pass " << pass << " row nx + 2";
        } else {
            EXPECT_EQ(lg.u[nx + 2][ny - 1], sentinel) << "the last rank's row nx + 2 was written";
        }
        for (int i = 1; i <= nx + 1; ++i) {
            EXPECT_EQ(std::memcmp(lg.u[i], expect_row(my_id, i), bytes), 0) << "own row " << i;
        }
        for (int i = 0; i <= nx + 2; ++i) {
            for (int j = 0; j < ny; ++j) {
                ASSERT_EQ(lg.u_new[i][j], sentinel) << "u_new touched at " << i << "," << j;
            }
        }
    }
}

TEST(ExchangeRows, GhostRowsTakeTheNeighboursOuterRows) {
    check_exchange(4, 7);
}

TEST(ExchangeRows, FullWidthRows) {
    check_exchange(2, 10000);
}

// More ranks than rows: every rank owns row 1 alone and sends it both ways.
TEST(ExchangeRows, SingleOwnRow) {
    check_exchange(0, 5);
}

} // namespace
