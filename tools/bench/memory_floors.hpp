// The memory floors of heat2d-bench: the streaming read and copy bandwidths
// of all ranks at once, on the ranks' own grids (docs/bench.md, "Why two
// memory floors").
#pragma once

#include "bench/bench_figures.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

// Streaming read of both grids, then streaming copy of the rank's grid u
// into its grid u_new, all ranks at once between barriers, best of the
// repeats of the slowest rank, into bm on rank 0; the first copy only brings
// every page in. u is left as the passes left it; u_new ends as a copy of
// it, which no pass reads again. Collective over MPI_COMM_WORLD.
//
// The read goes over both grids, u and then u_new: twice the bytes that a
// standing pass reads (u), so that the last-level cache (a few tens of MB
// at most, shared by the ranks) holds only a small part of the stream even
// on grids smaller than the built-in one, where each rank's two grids take
// about 800 MB at 2 ranks and 107 MB at 15. On a grid that fits the cache
// the floors, like the pass, are cache figures.
void measure_memory(rank_block& b, bench_measurements& bm);

} // namespace heat2d
