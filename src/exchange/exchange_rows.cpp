// The trade of edge rows between neighbouring ranks before each step.
#include "exchange/exchange_rows.hpp"

#include <mpi.h>

#include <cstring>

#include "problem/allocation.hpp"

namespace heat2d {

namespace {

constexpr int row_tag = 0;

// The edge row of side s goes to that side's neighbour through the staging
// row `send`, in one combined send-and-receive, posted together so that the
// pair completes even when the library holds every send until the matching
// receive is posted; the neighbour's row arrives in `recive` and goes into
// the ghost row of side s, bit for bit.
void trade(rank_block& b, side s, double* send, double* recive) {
    const std::int32_t ny = b.columns();
    const std::size_t row_bytes = static_cast<std::size_t>(ny) * sizeof(double);
    std::memcpy(send, b.edge_of(s), row_bytes);
    MPI_Sendrecv(send, ny, MPI_DOUBLE, b.neighbour(s), row_tag, recive, ny, MPI_DOUBLE,
                 b.neighbour(s), row_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::memcpy(b.ghost_of(s), recive, row_bytes);
}

} // namespace

std::int64_t exchange_rows_bytes(const run_parameters& rp) noexcept {
    return 2 * std::int64_t{rp.ny} * static_cast<std::int64_t>(sizeof(double));
}

void exchange_rows(rank_block& b) {
    // Left before right: each trade between ranks k and k + 1 then waits only
    // on trades further down the chain, so the waits form no cycle. The
    // staging rows live for their trade alone.
    if (b.has_neighbour(side::left)) {
        const double_array left_send = allocate_doubles(b.columns());
        const double_array left_recive = allocate_doubles(b.columns());
        trade(b, side::left, left_send.get(), left_recive.get());
    }
    if (b.has_neighbour(side::right)) {
        const double_array right_send = allocate_doubles(b.columns());
        const double_array right_recive = allocate_doubles(b.columns());
        trade(b, side::right, right_send.get(), right_recive.get());
    }
}

} // namespace heat2d
