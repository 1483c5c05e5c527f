// heat2d-bench's in-cache figures.
#include "bench/in_cache.hpp"

#include "bench/bench_gauges.hpp"
#include "bench/sleeping_barrier.hpp"

namespace heat2d {

// Runs the in-cache gauges one after another and stores this rank's speeds in its own
// measurements, then repeats one of them with the ranks taking turns. The block shapes and vector
// width go into bm.
void measure_in_cache(const tool_job& job, bench_measurements& bm, rank_measurements& mine) {
    const cache_timing finite = measure_cache_step(cache_field::finite, job.my_id(), job.ranks());
    const cache_timing standing =
        measure_cache_step(cache_field::standing_nan, job.my_id(), job.ranks());
    const cache_timing groups = measure_cache_groups(job.my_id(), job.ranks());
    mine.fma_seconds = measure_fma();
    mine.divide_seconds = measure_division();
    mine.cache_step_finite = finite.seconds_per_pass;
    mine.cache_step_nan = standing.seconds_per_pass;
    mine.cache_group_nan = groups.seconds_per_pass;
    // One sum over the three block runs, so it does not tell which field they came from.
    mine.cache_subnormals = finite.subnormals + standing.subnormals + groups.subnormals;
    bm.cache_nx = step_block.nx;
    bm.cache_ny = step_block.ny;
    bm.group_cache_nx = group_block.nx;
    bm.group_cache_ny = group_block.ny;
    bm.group_cache_depth = group_block_depth;
    bm.vector_width = vector_width();
}

void measure_alone(const tool_job& job, rank_measurements& mine) {
    // Every rank joins the barrier in every turn, measuring or not, which keeps the turns in step:
    // of 3 ranks, rank 1 passes turn 0's barrier, measures, then joins turn 1's.
    for (std::int32_t r = 0; r < job.ranks(); ++r) {
        if (r == job.my_id()) {
            mine.cache_step_alone =
                measure_cache_step(cache_field::standing_nan, job.my_id(), job.ranks())
                    .seconds_per_pass;
        }
        sleeping_barrier();
    }
}

} // namespace heat2d
