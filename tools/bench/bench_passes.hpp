// heat2d-bench's passes, heat2d's own in its groups: what the run is, the
// warm-up, the count of timed passes and the timed passes, each rank
// reading the clock at the points of the pass schedule.
#pragma once

#include <cstdint>

#include "bench/bench_figures.hpp"
#include "bench/host_load.hpp"
#include "bench/progress.hpp"
#include "common/tool_start.hpp"
#include "pass_plan.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

// What the run is, before anything is measured: its job, grid, passes and
// groups (`plan`, the shape the pass plan took).
bench_measurements describe_run(const tool_job& job, const tool_options& options,
                                const group_shape& plan);

// The warm-up, in heat2d's groups, its last quarter timed (from a group's
// start, so that the groups stay those of an unbroken run): the seconds per
// pass of this rank there, 0 when no pass of it was timed. The default
// warm-up's last quarter comes after the field stood still, as the timed
// passes do; its first passes, on the finite field, take longer.
double run_warmup(rank_block& b, pass_plan& plan, std::int32_t warmup, progress& pr);

// The count of timed passes: --passes, or for --seconds whole groups at the
// warm-up's pace of the slowest rank. That pace comes to every rank in one
// collective after the warm-up, so that all agree on the count and nothing
// is synchronised inside the timed passes.
std::int32_t timed_pass_count(const tool_options& options, double warmup_pace, std::int32_t depth);

// The bm.passes timed passes after bm.warmup_passes, each rank reading the
// clock at the points of the schedule and nothing else added to what heat2d
// does, into this rank's timing. Whether the field stood still, and the
// host's load over them, are read outside them.
void run_timed_passes(rank_block& b, pass_plan& plan, const bench_measurements& bm, progress& pr,
                      host_load& load, rank_measurements& mine);

} // namespace heat2d
