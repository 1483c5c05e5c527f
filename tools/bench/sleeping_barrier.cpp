// A barrier at which the ranks wait asleep.
#include "bench/sleeping_barrier.hpp"

#include <mpi.h>

#include <time.h>

namespace heat2d {

void sleeping_barrier() {
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Ibarrier(MPI_COMM_WORLD, &request);
    int done = 0;
    for (MPI_Test(&request, &done, MPI_STATUS_IGNORE); done == 0;
         MPI_Test(&request, &done, MPI_STATUS_IGNORE)) {
        const timespec pause{0, 200000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace heat2d
