// fault-helper: small MPI programs that misbehave on purpose, so that the fault
// tests can prove their own settings and checks bite.
//
//   fault-helper unsafe-exchange COUNT [DIR]
//     Two ranks each send COUNT doubles to the other with a plain blocking
//     MPI_Send and only then post the matching MPI_Recv. That completes only
//     while the library buffers the send (eager protocol); when every message
//     has to wait for its receive (rendezvous), both ranks block in MPI_Send
//     for ever. Each rank says "rank R sending COUNT doubles" on standard
//     error right before its send and, given DIR, creates the file
//     DIR/sending.R then too; rank 0 prints "exchanged COUNT" when it
//     completes.
//
//   fault-helper overread
//     Reads one double past the end of a row from allocate_doubles and prints
//     it, so a memory checker must report an invalid read in this program.
//
//   fault-helper leak
//     Drops a row from allocate_doubles without releasing it, so a leak
//     checker must report a leak whose stack runs through this program.
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "problem/allocation.hpp"

namespace {

// Creates DIR/sending.R: the rank's own record that it reached its send,
// which does not wait for the launcher to forward standard error.
void mark_sending(const char* dir, int my_id) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/sending.%d", dir, my_id);
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fclose(f);
    } else {
        std::perror(path);
    }
}

int unsafe_exchange(int count, const char* marker_dir) {
    int my_id = 0;
    int p = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_id);
    MPI_Comm_size(MPI_COMM_WORLD, &p);
    if (p != 2) {
        if (my_id == 0) {
            std::fprintf(stderr, "fault-helper: unsafe-exchange needs 2 ranks, not %d\n", p);
        }
        return 2;
    }
    const int other = 1 - my_id;
    std::vector<double> send_row(static_cast<std::size_t>(count), static_cast<double>(my_id));
    std::vector<double> recv_row(static_cast<std::size_t>(count), -1.0);
    // Tells the test that this rank got as far as the send: a job that stops
    // after both ranks said so, without "exchanged", is stuck in the exchange.
    std::fprintf(stderr, "rank %d sending %d doubles\n", my_id, count);
    std::fflush(stderr);
    if (marker_dir != nullptr) {
        mark_sending(marker_dir, my_id);
    }
    MPI_Send(send_row.data(), count, MPI_DOUBLE, other, 0, MPI_COMM_WORLD);
    MPI_Recv(recv_row.data(), count, MPI_DOUBLE, other, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    for (double v : recv_row) {
        if (v != static_cast<double>(other)) {
            std::fprintf(stderr, "fault-helper: rank %d received a wrong row\n", my_id);
            return 1;
        }
    }
    if (my_id == 0) {
        std::printf("exchanged %d\n", count);
    }
    return 0;
}

int overread() {
    constexpr std::int64_t count = 9;
    heat2d::double_array row = heat2d::allocate_doubles(count);
    for (std::int64_t j = 0; j < count; ++j) {
        row[j] = static_cast<double>(j);
    }
    // volatile keeps the out-of-bounds load from being folded away.
    volatile double* p = row.get();
    std::printf("past the end: %g\n", p[count]);
    return 0;
}

int leak() {
    heat2d::double_array row = heat2d::allocate_doubles(1000);
    row[0] = 1.0;
    // Released from its owner and forgotten: nothing refers to it at exit.
    static_cast<void>(row.release());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int status = 2;
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "unsafe-exchange") == 0) {
        status = unsafe_exchange(std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr);
    } else if (argc == 2 && std::strcmp(argv[1], "overread") == 0) {
        status = overread();
    } else if (argc == 2 && std::strcmp(argv[1], "leak") == 0) {
        status = leak();
    } else {
        std::fprintf(stderr, "usage: fault-helper unsafe-exchange COUNT [DIR] | overread | leak\n");
    }
    MPI_Finalize();
    return status;
}
