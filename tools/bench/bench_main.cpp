// heat2d-bench: times heat2d's own passes on every rank and sets them against
// what the machine can do: its streaming read and copy bandwidths (the memory
// floors of a pass over a standing and over a changing field), in cache the
// plain step and the group path against its fused multiply-add rate (the
// arithmetic floor of a cell) and its division rate, and each rank's step
// against its own core's in-cache speed; from a sample of passes it
// estimates the full run. docs/bench.md defines every figure.
#include <mpi.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/bench_figures.hpp"
#include "bench/bench_kernels.hpp"
#include "bench/bench_summary.hpp"
#include "bench/pass_clock.hpp"
#include "common/digest.hpp"
#include "common/machine_info.hpp"
#include "common/tool_start.hpp"
#include "exchange/exchange_rows.hpp"
#include "pass_schedule.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"

namespace {

using namespace heat2d;

// From the built-in initial field the rounding noise of the most oscillating
// components grows about 800-fold per pass, overflows everywhere at once and
// turns the whole field to NaN within about 125 passes at any grid size; from
// then on every pass gives the field it was given. The default warm-up
// passes that stretch, so the timed passes are like the 999,875 or so of a
// full run that follow it.
constexpr std::int32_t default_warmup_passes = 200;

const tool_spec bench{
    .name = "heat2d-bench",
    .usage = "usage: mpirun -np P heat2d-bench [--nx N] [--ny M] [--passes K | --seconds S] "
             "[--warmup W] [--depth D] [--panel C] [--json] [--per-rank] [--digest] [--help] "
             "[--version]",
    .help = "Times heat2d's passes on every rank and sets them against the machine's memory\n"
            "and arithmetic; prints a summary from rank 0, or one JSON record.\n"
            "\n"
            "  --nx N      rows per rank minus one (default: floor(10000 / P))\n"
            "  --ny M      columns, at least 2 (default: 10000)\n"
            "  --passes K  timed passes, 1 to 200000 (default: 48)\n"
            "  --seconds S timed passes in whole groups for about S seconds instead\n"
            "  --warmup W  untimed passes first (default: 200, the field stands; 3: finite)\n"
            "  --depth D   passes per group, 1 to 64 (default: heat2d's choice; 1: plain)\n"
            "  --panel C   columns per panel of a group (default: heat2d's; 0: whole rows)\n"
            "  --json      print only the one-line JSON record\n"
            "  --per-rank  add the slowest rank's step and one line per rank to the summary\n"
            "  --digest    also print each rank's field digest on standard error\n"
            "  --help      this text\n"
            "  --version   heat2d's version, the commit and the build of this program\n"
            "\n"
            "Every figure and record key: man heat2d-bench, docs/bench.md.\n",
    .options = {.default_passes = 48,
                .accepts_json = true,
                .accepts_digest = true,
                .accepts_per_rank = true,
                .accepts_seconds = true,
                .default_warmup = default_warmup_passes,
                .min_passes = 1,
                .max_passes = max_sample_passes},
    .min_ranks = 2,
};

// Rank 0's progress lines on standard error: none in the first few seconds,
// then one at each new phase and at most every few seconds within one.
class progress {
  public:
    progress(bool enabled, std::int32_t warmup, std::int32_t passes)
        : enabled_(enabled), start_(MPI_Wtime()), last_(start_), warmup_(warmup), passes_(passes) {}

    // The timed passes, once a sample of --seconds has its count.
    void set_passes(std::int32_t passes) { passes_ = passes; }

    void phase(const std::string& what) {
        const double now = MPI_Wtime();
        if (due(now, true)) {
            say(now, what);
        }
    }

    // Pass m begins a group.
    void at_pass(std::int32_t m) {
        if (!enabled_) {
            return;
        }
        const double now = MPI_Wtime();
        if (due(now, false)) {
            say(now, m <= warmup_ ? "warm-up pass " + std::to_string(m - 1) + " of " +
                                        std::to_string(warmup_)
                                  : "pass " + std::to_string(m - 1 - warmup_) + " of " +
                                        std::to_string(passes_) + " timed");
        }
    }

  private:
    static constexpr double quiet_seconds = 3.0;
    static constexpr double interval_seconds = 5.0;

    bool due(double now, bool new_phase) const {
        if (!enabled_ || now - start_ < quiet_seconds) {
            return false;
        }
        return new_phase || now - last_ >= interval_seconds;
    }

    void say(double now, const std::string& what) {
        last_ = now;
        std::fprintf(stderr, "heat2d-bench: %s (%.0f s)\n", what.c_str(), now - start_);
    }

    bool enabled_;
    double start_;
    double last_;
    std::int32_t warmup_;
    std::int32_t passes_;
};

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

// Each rank's `mine`, in rank order, on rank 0 (nothing elsewhere). Every
// rank runs the same program, so the bytes of a plain struct mean the same
// on all of them.
template <class T> std::vector<T> gather_on_zero(const tool_job& job, const T& mine) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> all(job.my_id() == 0 ? static_cast<std::size_t>(job.ranks()) : 0);
    MPI_Gather(&mine, sizeof(T), MPI_BYTE, all.data(), sizeof(T), MPI_BYTE, 0, MPI_COMM_WORLD);
    return all;
}

// What the run is, before anything is measured.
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

// The warm-up, in heat2d's groups, its last quarter timed (from a group's
// start, so that the groups stay those of an unbroken run): the seconds per
// pass of this rank there, 0 when no pass of it was timed. The default
// warm-up's last quarter comes after the field stood still, as the timed
// passes do; its first passes, on the finite field, take longer.
double run_warmup(rank_block& b, pass_plan& plan, std::int32_t warmup, progress& pr) {
    const std::int32_t depth = plan.shape().depth;
    const std::int32_t untimed = warmup / 4 * 3 / depth * depth;
    bench_hooks hooks{pr};
    run_passes(b, plan, 1, untimed, hooks);
    const double start = MPI_Wtime();
    run_passes(b, plan, untimed + 1, warmup, hooks);
    return warmup > untimed ? (MPI_Wtime() - start) / (warmup - untimed) : 0.0;
}

// The count of timed passes: --passes, or for --seconds whole groups at the
// warm-up's pace of the slowest rank. That pace comes to every rank in one
// collective after the warm-up, so that all agree on the count and nothing
// is synchronised inside the timed passes.
std::int32_t timed_pass_count(const tool_options& options, double warmup_pace, std::int32_t depth) {
    if (!options.seconds) {
        return options.passes;
    }
    double slowest = 0.0;
    MPI_Allreduce(&warmup_pace, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return passes_for_seconds(*options.seconds, slowest, depth, max_sample_passes);
}

// The ranks on rank 0's host, and over a span the CPU time that the other
// processes there take (the host's busy time less the ranks' own) and the
// time that the host under a virtual machine takes from it (steal), over
// the wall time. Only rank 0 reads the host's time; every rank reads its
// own. The host counts in ticks of each core, so a span shorter than
// load_ticks_per_core ticks per core is stretched to that: the ranks keep
// their cores busy until it has passed.
class host_load {
  public:
    explicit host_load(const tool_job& job) {
        MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, job.my_id(), MPI_INFO_NULL,
                            &host_);
        MPI_Comm_size(host_, &ranks_);
        reads_host_ = job.my_id() == 0;
        const double cores = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
        tick_ = clock_tick_seconds();
        least_span_ = load_ticks_per_core * std::max(cores, 1.0) * tick_;
    }
    ~host_load() { MPI_Comm_free(&host_); }
    host_load(const host_load&) = delete;
    host_load& operator=(const host_load&) = delete;

    void start() { from_ = read(); }
    void stop() {
        while (MPI_Wtime() - from_.wall < least_span_) {
        }
        to_ = read();
    }

    // The load between start and stop into bm, on rank 0; a collective of
    // the host's ranks.
    void record(bench_measurements& bm) const {
        const double own = to_.own - from_.own;
        double all_own = 0.0;
        MPI_Reduce(&own, &all_own, 1, MPI_DOUBLE, MPI_SUM, 0, host_);
        const double wall = to_.wall - from_.wall;
        const double others = (to_.host.busy - from_.host.busy - all_own) / wall;
        // The ticks of the host's count and the ranks' own differ by a few
        // milliseconds: no less than none.
        bm.other_cpu_cores = std::isnan(others) ? others : std::max(others, 0.0);
        bm.steal_cores = (to_.host.steal - from_.host.steal) / wall;
        bm.load_seconds = wall;
        bm.clock_tick_seconds = tick_;
        bm.host_ranks = ranks_;
    }

  private:
    struct reading {
        host_cpu_times host = {0.0, 0.0};
        double own = 0.0;
        double wall = 0.0;
    };
    reading read() const {
        return {reads_host_ ? host_cpu_seconds() : host_cpu_times{0.0, 0.0}, own_cpu_seconds(),
                MPI_Wtime()};
    }

    MPI_Comm host_ = MPI_COMM_NULL;
    int ranks_ = 0;
    bool reads_host_ = false;
    double tick_ = 0.0;
    double least_span_ = 0.0;
    reading from_;
    reading to_;
};

// The bm.passes timed passes after bm.warmup_passes, each rank reading the
// clock at the points of the schedule and nothing else added to what heat2d
// does. Whether the field stood still, and the host's CPU time, are read
// outside them.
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

// Streaming read of both grids, then streaming copy of the rank's grid u
// into its grid u_new, all ranks at once between barriers, best of the
// repeats of the slowest rank, into bm on rank 0; the first copy only brings
// every page in. u is left as the passes left it; u_new ends as a copy of
// it, which no pass reads again.
//
// The read goes over both grids, u and then u_new: twice the bytes that a
// standing pass reads (u), so that the last-level cache (a few tens of MB
// at most, shared by the ranks) holds only a small part of the stream even
// on grids smaller than the built-in one, where each rank's two grids take
// about 800 MB at 2 ranks and 107 MB at 15. On a grid that fits the cache
// the floors, like the pass, are cache figures.
void measure_memory(rank_block& b, bench_measurements& bm) {
    // The copies write u_new behind the step's back: the writer withdraws
    // the block's mirror.
    const level_writer writer(b);
    local_grid& lg = writer.grids();
    stream_copy(lg.u, lg.u_new, store_kind::normal);
    const double grid_bytes = static_cast<double>(lg.u.rows) * lg.u.cols * sizeof(double);
    bm.read_bytes = bm.copy_bytes = 2.0 * bm.ranks * grid_bytes;
    bm.read_seconds = bm.copy_seconds_normal = bm.copy_seconds_nontemporal =
        std::numeric_limits<double>::infinity();
    const auto best_of_slowest = [](auto&& measure, double& best) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double t0 = MPI_Wtime();
        measure();
        const double local = MPI_Wtime() - t0;
        double slowest = 0.0;
        MPI_Reduce(&local, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
        best = std::min(best, slowest);
    };
    std::uint64_t read_bits = 0;
    for (int r = 0; r < memory_repeats; ++r) {
        best_of_slowest([&] { read_bits |= stream_read(lg.u, lg.u_new); }, bm.read_seconds);
        best_of_slowest([&] { stream_copy(lg.u, lg.u_new, store_kind::nontemporal); },
                        bm.copy_seconds_nontemporal);
        best_of_slowest([&] { stream_copy(lg.u, lg.u_new, store_kind::normal); },
                        bm.copy_seconds_normal);
    }
    // The bits read are used, so no compiler may drop the loads.
    volatile std::uint64_t read_sink = read_bits;
    (void)read_sink;
    MPI_Barrier(MPI_COMM_WORLD);
}

// The in-cache figures, the FMA rate and the divider, every rank on its own
// core at the same time, into this rank's measurements; the blocks' shapes
// and the vector width into bm.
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
    mine.cache_subnormals = finite.subnormals + standing.subnormals + groups.subnormals;
    bm.cache_nx = step_block.nx;
    bm.cache_ny = step_block.ny;
    bm.group_cache_nx = group_block.nx;
    bm.group_cache_ny = group_block.ny;
    bm.group_cache_depth = group_block_depth;
    bm.vector_width = vector_width();
}

// A barrier at which the ranks wait asleep, testing it every 0.2 ms, so
// that the one rank at work has its core, and what the cores share, to
// itself; a blocking barrier would keep the waiting ranks' cores busy.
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

// The plain step on the standing NaN field once more, each rank alone in
// turn while the others sleep: the core's own speed, against the one
// measured with every rank at work.
void measure_alone(const tool_job& job, rank_measurements& mine) {
    for (std::int32_t r = 0; r < job.ranks(); ++r) {
        if (r == job.my_id()) {
            mine.cache_step_alone =
                measure_cache_step(cache_field::standing_nan, job.my_id(), job.ranks())
                    .seconds_per_pass;
        }
        sleeping_barrier();
    }
}

void print_record(const machine_info& info, const bench_measurements& bm,
                  const tool_options& options) {
    const figure_table record = make_record(info, bm);
    if (options.json) {
        std::printf("%s\n", format_json(record).c_str());
    } else {
        std::printf("%s", format_summary(record).c_str());
        if (options.per_rank) {
            std::printf("\n%s", format_per_rank(record).c_str());
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const command_line cl = read_command_line(bench, argc, argv);
    if (cl.exit_status) {
        return *cl.exit_status;
    }
    const tool_options& options = cl.options;
    const tool_job job(bench, options, argc, argv);
    if (!job.runs()) {
        return 2;
    }
    const bool speaks = job.my_id() == 0;
    progress pr(speaks, options.warmup, options.passes);
    const machine_info info = speaks ? collect_machine_info() : machine_info{};

    // Setup, as the run driver does it.
    rank_measurements mine;
    const double setup_start = MPI_Wtime();
    rank_block block(job.parameters(), job.my_id(), job.ranks());
    mine.setup_seconds = MPI_Wtime() - setup_start;
    pass_plan plan(block, tool_shape(options, job.parameters()));
    bench_measurements bm = describe_run(job, options, plan.shape());
    host_load load(job);

    pr.phase("setup done, running passes");
    const double warmup_pace = run_warmup(block, plan, options.warmup, pr);
    bm.passes = timed_pass_count(options, warmup_pace, plan.shape().depth);
    pr.set_passes(bm.passes);
    run_timed_passes(block, plan, bm, pr, load, mine);
    if (options.digest) {
        if (speaks) {
            std::fprintf(stderr, "heat2d-bench: digests after %d passes\n",
                         options.warmup + bm.passes);
        }
        print_rank_digests(stderr, block.grids().u, job.my_id(), job.ranks());
    }
    load.record(bm);

    pr.phase("measuring the streaming read and copy");
    measure_memory(block, bm);
    pr.phase("measuring in cache the plain step and the group path, the FMA rate and the divider");
    measure_in_cache(job, bm, mine);
    pr.phase("measuring the plain step in cache on each rank alone");
    measure_alone(job, mine);
    bm.rank = gather_on_zero(job, mine);

    if (speaks) {
        print_record(info, bm, options);
    }
    return 0;
}
