// The trade of edge rows between neighbouring ranks before each step.
#include "exchange/exchange_rows.hpp"

#include <mpi.h>

#include <cstring>

namespace heat2d {

namespace {

constexpr int row_tag = 0;

std::size_t row_bytes(std::int32_t ny) {
    return static_cast<std::size_t>(ny) * sizeof(double);
}

// One combined send-and-receive of a whole row with one neighbour. Send and
// receive are posted together, so the pair completes even when the library
// holds every send until the matching receive is posted.
void trade_row(const double* send_row, double* recive_row, std::int32_t ny,
               std::int32_t neighbour) {
    MPI_Sendrecv(send_row, ny, MPI_DOUBLE, neighbour, row_tag, recive_row, ny, MPI_DOUBLE,
                 neighbour, row_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

// Row 1 goes to rank my_id - 1; its last own row comes back into ghost row 0.
void exchange_left(local_grid& lg, std::int32_t ny, std::int32_t my_id) {
    // Stage the edge row, then post the trade.
    double_array left_send = allocate_doubles(ny);
    std::memcpy(left_send.get(), lg.u[1], row_bytes(ny));
    double_array left_recive = allocate_doubles(ny);
    trade_row(left_send.get(), left_recive.get(), ny, my_id - 1);
    // Unpack the neighbour's row into the ghost row, bit for bit; the staging
    // rows are released on return.
    std::memcpy(lg.u[0], left_recive.get(), row_bytes(ny));
}

// Row nx + 1 goes to rank my_id + 1; its first own row comes back into ghost
// row nx + 2.
void exchange_right(local_grid& lg, std::int32_t nx, std::int32_t ny, std::int32_t my_id) {
    double_array right_send = allocate_doubles(ny);
    std::memcpy(right_send.get(), lg.u[nx + 1], row_bytes(ny));
    double_array right_recive = allocate_doubles(ny);
    trade_row(right_send.get(), right_recive.get(), ny, my_id + 1);
    std::memcpy(lg.u[nx + 2], right_recive.get(), row_bytes(ny));
}

} // namespace

void exchange_rows(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p) {
    if (my_id == 0) {
        exchange_right(lg, rp.nx, rp.ny, my_id);
    } else if (my_id == p - 1) {
        exchange_left(lg, rp.ny, my_id);
    } else {
        // Left before right: each trade between ranks k and k + 1 then waits
        // only on trades further down the chain, so the waits form no cycle.
        exchange_left(lg, rp.ny, my_id);
        exchange_right(lg, rp.nx, rp.ny, my_id);
    }
}

} // namespace heat2d
