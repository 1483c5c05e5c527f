// heat2d-bench's in-cache figures: the plain step and the group path on
// blocks that stay in a core's cache, the FMA rate and the divider, with
// every rank at work, and the plain step once more on each rank alone.
#pragma once

#include "bench/bench_figures.hpp"
#include "common/tool_start.hpp"

namespace heat2d {

// Every rank on its own core at the same time, into this rank's
// measurements; the blocks' shapes and the vector width into bm.
void measure_in_cache(const tool_job& job, bench_measurements& bm, rank_measurements& mine);

// The plain step on the standing field once more, each rank alone in
// turn while the others sleep: the core's own speed, against the one
// measured with every rank at work. Collective over MPI_COMM_WORLD.
void measure_alone(const tool_job& job, rank_measurements& mine);

} // namespace heat2d
