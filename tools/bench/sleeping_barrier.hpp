// A barrier at which the ranks wait asleep, so that the one rank at work has
// its core, and what the cores share, to itself; a blocking barrier would
// keep the waiting ranks' cores busy.
#pragma once

namespace heat2d {

// Collective over MPI_COMM_WORLD: returns once every rank has reached it,
// testing it every 0.2 ms and sleeping in between.
void sleeping_barrier();

} // namespace heat2d
