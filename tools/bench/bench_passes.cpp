// heat2d-bench's passes, heat2d's own in its groups.
#include "bench/bench_passes.hpp"

#include <mpi.h>

#include <algorithm>
#include <numeric>

#include "bench/bench_sample.hpp"
#include "bench/pass_clock.hpp"
#include "common/digest.hpp"
#include "exchange/exchange_rows.hpp"
#include "pass_schedule.hpp"

namespace heat2d {

namespace {

// The passes' hooks: heat2d's exchange, a progress line where one is due at
// the start of a group, and for the timed passes the clock at every point of
// the schedule. The line comes before the clock's reading, so that printing
// it is part of no pass.
struct bench_hooks {
    progress& pr;
    pass_clock* clock = nullptr;

    void exchange(rank_block& b, std::int32_t) { exchange_rows(b); }
    void reached(schedule_point at, std::int32_t m) {
        if (at == schedule_point::group_start) {
            pr.at_pass(m);
        }
        if (clock != nullptr) {
            clock->reached(at, m);
        }
    }
};

rank_timing summarize(const pass_times& t) {
    rank_timing r;
    r.pass_median = median(t.pass);
    r.pass_max = *std::max_element(t.pass.begin(), t.pass.end());
    r.pass_total = std::accumulate(t.pass.begin(), t.pass.end(), 0.0);
    r.step_median = median(t.step);
    r.exchange_total = std::accumulate(t.exchange.begin(), t.exchange.end(), 0.0);
    r.interior_median = median(t.interior);
    r.bands_median = median(t.bands);
    r.exchange_median = median(t.exchange);
    r.sample = sample_passes(t.pass);
    return r;
}

} // namespace

bench_measurements describe_run(const tool_job& job, const tool_options& options,
                                const group_shape& plan) {
    const run_parameters& rp = job.parameters();
    bench_measurements bm;
    bm.ranks = job.ranks();
    bm.nx = rp.nx;
    bm.ny = rp.ny;
    bm.passes = options.passes;
    bm.warmup_passes = options.warmup;
    bm.sample_target_seconds = options.seconds.value_or(bm.sample_target_seconds);
    // A panel as wide as the block or wider is one sweep over whole rows,
    // and plain passes have no panels: both are recorded as 0.
    bm.group_depth = plan.depth;
    bm.panel_columns = plan.depth > 1 && plan.panel_columns > 0 && plan.panel_columns < rp.ny
                           ? plan.panel_columns
                           : 0;
    bm.full_run_passes = make_run_parameters(job.ranks()).nt - 1;
    return bm;
}

double run_warmup(rank_block& b, pass_plan& plan, std::int32_t warmup, progress& pr) {
    const std::int32_t depth = plan.shape().depth;
    const std::int32_t untimed = warmup / 4 * 3 / depth * depth;
    bench_hooks hooks{pr};
    run_passes(b, plan, 1, untimed, hooks);
    const double start = MPI_Wtime();
    run_passes(b, plan, untimed + 1, warmup, hooks);
    return warmup > untimed ? (MPI_Wtime() - start) / (warmup - untimed) : 0.0;
}

std::int32_t timed_pass_count(const tool_options& options, double warmup_pace, std::int32_t depth) {
    if (!options.seconds) {
        return options.passes;
    }
    double slowest = 0.0;
    MPI_Allreduce(&warmup_pace, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return passes_for_seconds(*options.seconds, slowest, depth, max_sample_passes);
}

void run_timed_passes(rank_block& b, pass_plan& plan, const bench_measurements& bm, progress& pr,
                      host_load& load, rank_measurements& mine) {
    const std::int32_t first = bm.warmup_passes + 1;
    const std::uint64_t before = grid_digest(b.grids().u);
    pass_clock clock(first, bm.passes);
    bench_hooks hooks{pr, &clock};
    load.start();
    run_passes(b, plan, first, bm.warmup_passes + bm.passes, hooks);
    load.stop();
    mine.timing = summarize(clock.times());
    mine.field_standing = grid_digest(b.grids().u) == before;
}

} // namespace heat2d
