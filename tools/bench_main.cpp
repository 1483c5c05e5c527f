// heat2d-bench: times heat2d's own passes (exchange_rows then explicit_step)
// on every rank and sets them against what the machine can do: its streaming
// read and copy bandwidths (the memory floors of a pass over a standing and
// over a changing field), and the in-cache kernel on a finite and on a NaN
// field against its fused multiply-add rate (the arithmetic floor of a cell)
// and its division rate.
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bench_figures.hpp"
#include "bench_kernels.hpp"
#include "digest.hpp"
#include "exchange/exchange_rows.hpp"
#include "groups/group_plan.hpp"
#include "groups/group_rows.hpp"
#include "machine_info.hpp"
#include "pass_schedule.hpp"
#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"
#include "tool_options.hpp"

namespace {

// From the built-in initial field the rounding noise of the most oscillating
// components grows about 800-fold per pass, overflows everywhere at once and
// turns the whole field to NaN within about 125 passes at any grid size; from
// then on every pass gives the field it was given. The default warm-up
// passes that stretch, so the timed passes are like the 999,875 or so of a
// full run that follow it.
constexpr std::int32_t default_warmup_passes = 200;
constexpr std::int32_t copy_repeats = 5;

constexpr const char* usage = "usage: mpirun -np P heat2d-bench [--nx N] [--ny M] [--passes K] "
                              "[--warmup W] [--depth D] [--panel C] [--json] [--digest] [--help]";

constexpr const char* help_text =
    "Runs heat2d's setup and passes (exchange_rows then explicit_step, pass numbers\n"
    "1, 2, ...) on every rank: W untimed passes, then K timed ones. Each rank times\n"
    "each phase with MPI_Wtime; nothing is synchronised inside the passes. Passes\n"
    "go in groups of D, as in heat2d: a group that splits the block first advances\n"
    "its interior D levels, and that time is shared out evenly among its passes,\n"
    "each of which then has its exchange and its edge rows. Then,\n"
    "on the same ranks, it measures the memory bandwidth, the in-cache speed of\n"
    "the kernel and the arithmetic rate, and prints from rank 0 a summary (or\n"
    "one JSON line with --json; docs/bench.md defines every key):\n"
    "\n"
    "  median pass         each rank's median pass; the slowest rank's is shown\n"
    "  mean pass           the longest timed span of any rank / K: the pace of the\n"
    "                      whole job, waits and slow passes included\n"
    "  max pass            the longest single pass of any rank\n"
    "  GLUP/s              10^9 cell updates per second at the median pass,\n"
    "                      P * (nx + 1) * ny cells per pass\n"
    "  effective GB/s      24 bytes per cell (read u, write u_new, write u) at the\n"
    "                      median pass; 1 GB = 10^9 bytes (a standing field's pass\n"
    "                      moves less, so this can exceed the memory's speed)\n"
    "  exchange share      fraction of the pass time spent in exchange_rows, all\n"
    "                      ranks and passes, waiting for neighbours included\n"
    "  step per rank       each rank's median explicit_step alone: the median of\n"
    "                      ranks, the slowest rank, and slowest / median\n"
    "  least exchange      the smallest exchange share of any rank: the rank that\n"
    "                      waits least for its neighbours\n"
    "  read GB/s           streaming read of each rank's two grids on all ranks at\n"
    "                      once, or-ing the bits with vector loads (best of 5)\n"
    "  copy GB/s           streaming copy of u into u_new on all ranks at once\n"
    "                      (bytes read + written, best of 5), with ordinary and\n"
    "                      with non-temporal stores\n"
    "  read floor          8 bytes * cells / read bandwidth: the shortest pass\n"
    "                      that memory allows once the field stands still (a\n"
    "                      pass must read u; unchanged values need no store)\n"
    "  copy floor          24 bytes * cells / best copy bandwidth: the shortest\n"
    "                      pass that memory allows while every value changes\n"
    "  pass / floor        median pass / the floor that fits the timed passes:\n"
    "                      the read floor if they left u bit for bit as it was\n"
    "                      (the field stood still), else the copy floor; the\n"
    "                      ratio to the other floor is shown too\n"
    "  kernel GLUP/s       explicit_step on a 31 x 1024 block that stays in L2,\n"
    "                      per rank (median of ranks), on the finite initial\n"
    "                      field and on the standing field (NaN inside, edges\n"
    "                      0.0) that the step turns it into\n"
    "  FMA ns              ns per vector fused multiply-add, independent chains\n"
    "                      in registers (median of ranks)\n"
    "  arithmetic floor    21 vector operations per vector of cells (the fewest\n"
    "                      the kernel makes) / vector width * FMA ns: ns per cell\n"
    "  kernel / floor      in-cache ns per cell / arithmetic floor, each field\n"
    "                      (1 = as fast as the arithmetic allows)\n"
    "  division ns         ns per double of independent divisions by 1e-4\n"
    "  kernel / divider    finite field's in-cache seconds per cell / 4 divisions\n"
    "                      (the kernel's four divisions per cell)\n"
    "  full run estimate   setup + 999,999 x mean pass\n"
    "\n"
    "  --nx N      rows per rank minus one (default: floor(10000 / P))\n"
    "  --ny M      columns, at least 2 (default: 10000)\n"
    "  --passes K  timed passes, at least 1 (default: 48, 6 groups of 8)\n"
    "  --warmup W  untimed passes before them (default: 200). The built-in field\n"
    "              turns to NaN and then stands still within about 125 passes, as\n"
    "              for all but the first passes of a full run; --warmup 3 times the\n"
    "              passes while the field is still finite instead\n"
    "  --depth D   passes per group, 1 to 64 (default: heat2d's choice for the\n"
    "              block, 8 for blocks far larger than the cache, else 1; 1 runs\n"
    "              plain passes). A group splits the block where it has more than\n"
    "              2 D + 1 rows\n"
    "  --panel C   columns per panel of a group's sweep; narrower ones are widened\n"
    "              to 4 x (D rounded up to 8) (default: heat2d's choice from the L2 size;\n"
    "              0: whole rows)\n"
    "  --json      print only the one-line JSON record on standard output\n"
    "  --digest    also print, on standard error, each rank's field digest after\n"
    "              the passes, as heat2d-probe prints it\n"
    "  --help      this text\n"
    "\n"
    "Progress lines go to standard error once a run has taken a few seconds.\n";

int usage_error(const std::string& message) {
    if (heat2d::is_launcher_rank_zero()) {
        std::fprintf(stderr, "heat2d-bench: %s\n%s\n", message.c_str(), usage);
    }
    return 2;
}

// Rank 0's progress lines on standard error: none in the first few seconds,
// then one at each new phase and at most every few seconds within one.
struct progress {
    bool enabled = false;
    double start = 0.0;
    double last = 0.0;
};

constexpr double progress_quiet_seconds = 3.0;
constexpr double progress_interval_seconds = 5.0;

// True when a progress line is due now.
bool due(const progress& pr, double now, bool new_phase) {
    if (!pr.enabled || now - pr.start < progress_quiet_seconds) {
        return false;
    }
    return new_phase || now - pr.last >= progress_interval_seconds;
}

void say(progress& pr, double now, const std::string& what) {
    pr.last = now;
    std::fprintf(stderr, "heat2d-bench: %s (%.0f s)\n", what.c_str(), now - pr.start);
}

void phase(progress& pr, const std::string& what) {
    const double now = MPI_Wtime();
    if (due(pr, now, true)) {
        say(pr, now, what);
    }
}

// The warm-up passes' hooks: heat2d's exchange, and progress lines.
template <class Progress> struct warmup_hooks {
    Progress progress;
    void exchange(heat2d::rank_block& b, std::int32_t) { heat2d::exchange_rows(b); }
    void reached(heat2d::schedule_point at, std::int32_t m) {
        if (at == heat2d::schedule_point::group_start) {
            progress(m);
        }
    }
};

// The timed passes' hooks: heat2d's exchange, and a clock reading at every
// point of the schedule. A pass is its exchange and its step, up to the next
// exchange or the group's end; the interior sweep of a group, before its
// first exchange, is shared out evenly among its passes as step time.
template <class Progress> class pass_clock {
  public:
    pass_clock(std::int32_t first, std::int32_t passes, Progress progress)
        : first_(first), exchange_start_(static_cast<std::size_t>(passes)),
          exchange_end_(exchange_start_.size()), step_end_(exchange_start_.size()),
          interior_share_(exchange_start_.size()), progress_(progress) {}

    void exchange(heat2d::rank_block& b, std::int32_t) { heat2d::exchange_rows(b); }

    void reached(heat2d::schedule_point at, std::int32_t m) {
        const double now = MPI_Wtime();
        const std::size_t k = static_cast<std::size_t>(m - first_);
        switch (at) {
        case heat2d::schedule_point::group_start:
            group_first_ = k;
            group_start_ = now;
            progress_(m);
            return;
        case heat2d::schedule_point::interior_end:
            interior_end_ = now;
            return;
        case heat2d::schedule_point::exchange_start:
            exchange_start_[k] = now;
            return;
        case heat2d::schedule_point::exchange_end:
            exchange_end_[k] = now;
            return;
        case heat2d::schedule_point::step_end:
            step_end_[k] = now;
            // The group's interior so far belongs to every pass of it.
            for (std::size_t q = group_first_; q <= k; ++q) {
                interior_share_[q] = (interior_end_ - group_start_) / double(k - group_first_ + 1);
            }
            return;
        }
    }

    void pass_times(std::vector<double>& pass, std::vector<double>& exchange,
                    std::vector<double>& step) const {
        const std::size_t n = exchange_start_.size();
        pass.resize(n);
        exchange.resize(n);
        step.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            exchange[k] = exchange_end_[k] - exchange_start_[k];
            step[k] = interior_share_[k] + (step_end_[k] - exchange_end_[k]);
            pass[k] = interior_share_[k] + (step_end_[k] - exchange_start_[k]);
        }
    }

  private:
    std::int32_t first_;
    std::vector<double> exchange_start_;
    std::vector<double> exchange_end_;
    std::vector<double> step_end_;
    std::vector<double> interior_share_;
    std::size_t group_first_ = 0;
    double group_start_ = 0.0;
    double interior_end_ = 0.0;
    Progress progress_;
};

} // namespace

int main(int argc, char** argv) {
    // --digest is this tool's own flag; the rest are the tools' shared options.
    // Everything is checked before MPI starts, the same way on every rank, so
    // a bad command line ends the whole job with status 2 and no MPI traffic.
    bool digest = false;
    std::vector<char*> args;
    for (int k = 0; k < argc; ++k) {
        if (k > 0 && std::strcmp(argv[k], "--digest") == 0) {
            digest = true;
        } else {
            args.push_back(argv[k]);
        }
    }
    heat2d::tool_options options;
    if (auto error = heat2d::parse_tool_options(
            static_cast<int>(args.size()), args.data(),
            {.default_passes = 48, .accepts_json = true, .default_warmup = default_warmup_passes},
            options)) {
        return usage_error(*error);
    }
    if (options.help) {
        if (heat2d::is_launcher_rank_zero()) {
            std::printf("%s\n\n%s", usage, help_text);
        }
        return 0;
    }
    if (options.passes < 1) {
        return usage_error("option --passes needs at least 1 timed pass");
    }
    if (options.passes > std::numeric_limits<std::int32_t>::max() - options.warmup) {
        return usage_error("options --passes and --warmup are too large for 32-bit pass numbers");
    }
    const std::int32_t warmup_passes = options.warmup;

    MPI_Init(&argc, &argv);
    int my_id = 0;
    int p = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_id);
    MPI_Comm_size(MPI_COMM_WORLD, &p);

    progress pr;
    pr.enabled = my_id == 0;
    pr.start = pr.last = MPI_Wtime();
    heat2d::machine_info info;
    if (my_id == 0) {
        info = heat2d::collect_machine_info();
    }

    if (p < 2) {
        if (my_id == 0) {
            std::fprintf(stderr, "heat2d-bench: needs at least 2 ranks, not %d\n%s\n", p, usage);
        }
        MPI_Finalize();
        return 2;
    }
    // The row coordinates use my_id * nx in 32-bit arithmetic.
    const std::int32_t nx = options.nx ? *options.nx : heat2d::make_run_parameters(p).nx;
    if (static_cast<std::int64_t>(p - 1) * nx > INT32_MAX) {
        if (my_id == 0) {
            std::fprintf(stderr, "heat2d-bench: --nx %d is too large for %d ranks\n%s\n", nx, p,
                         usage);
        }
        MPI_Finalize();
        return 2;
    }

    // Setup, as the run driver does it.
    const double setup_start = MPI_Wtime();
    heat2d::run_parameters rp = heat2d::make_run_parameters(p);
    if (options.nx) {
        rp.nx = *options.nx;
    }
    if (options.ny) {
        rp.ny = *options.ny;
    }
    heat2d::rank_block block(rp, my_id, p);
    const double setup_seconds = MPI_Wtime() - setup_start;

    // The passes. Only the clock readings are added to what heat2d does; rank
    // 0's progress line comes at the start of a group.
    const std::int32_t passes = options.passes;
    phase(pr, "setup done, running passes");
    heat2d::group_rows rows(rp,
                            heat2d::plan_groups(rp, options.depth.value_or(heat2d::group_depth(rp)),
                                                options.panel.value_or(-1)));
    const auto progress_line = [&](std::int32_t m) {
        if (pr.enabled) {
            const double now = MPI_Wtime();
            if (due(pr, now, false)) {
                say(pr, now,
                    m <= warmup_passes ? "warm-up pass " + std::to_string(m - 1) + " of " +
                                             std::to_string(warmup_passes)
                                       : "pass " + std::to_string(m - 1 - warmup_passes) + " of " +
                                             std::to_string(passes) + " timed");
            }
        }
    };
    warmup_hooks warm{progress_line};
    heat2d::run_passes(block, rows, 1, warmup_passes, warm);
    const std::uint64_t digest_before = heat2d::grid_digest(block.grids().u);
    pass_clock clock(warmup_passes + 1, passes, progress_line);
    heat2d::run_passes(block, rows, warmup_passes + 1, warmup_passes + passes, clock);
    std::vector<double> pass_seconds;
    std::vector<double> exchange_seconds;
    std::vector<double> step_seconds;
    clock.pass_times(pass_seconds, exchange_seconds, step_seconds);
    const std::int32_t m = warmup_passes + passes + 1;
    const std::int32_t passes_run = m - 1;
    // Read outside the timed passes: whether they left every bit of u as they
    // found it, which decides the floor that fits them.
    const int standing_here = heat2d::grid_digest(block.grids().u) == digest_before ? 1 : 0;

    if (digest) {
        if (my_id == 0) {
            std::fprintf(stderr, "heat2d-bench: digests after %d passes\n", passes_run);
        }
        heat2d::print_rank_digests(stderr, block.grids().u, my_id, p);
    }

    heat2d::bench_measurements bm;
    bm.ranks = p;
    bm.nx = rp.nx;
    bm.ny = rp.ny;
    bm.passes = passes;
    bm.warmup_passes = warmup_passes;
    // A panel as wide as the block or wider is one sweep over whole rows,
    // and plain passes have no panels: both are recorded as 0.
    const heat2d::group_plan& plan = rows.plan();
    bm.group_depth = plan.depth;
    bm.panel_columns = plan.depth > 1 && plan.panel_columns > 0 && plan.panel_columns < rp.ny
                           ? plan.panel_columns
                           : 0;
    bm.full_run_passes = heat2d::make_run_parameters(p).nt - 1;
    // Each rank sums up its own passes; rank 0 gets them all, in rank order.
    heat2d::rank_timing mine;
    mine.pass_median = heat2d::median(pass_seconds);
    mine.pass_max = *std::max_element(pass_seconds.begin(), pass_seconds.end());
    mine.step_median = heat2d::median(step_seconds);
    for (std::int32_t k = 0; k < passes; ++k) {
        mine.pass_total += pass_seconds[k];
        mine.exchange_total += exchange_seconds[k];
    }
    const double mine_values[5] = {mine.pass_median, mine.pass_max, mine.pass_total,
                                   mine.step_median, mine.exchange_total};
    std::vector<double> all_values(my_id == 0 ? 5 * static_cast<std::size_t>(p) : 0);
    MPI_Gather(mine_values, 5, MPI_DOUBLE, all_values.data(), 5, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < all_values.size(); r += 5) {
        bm.rank_timings.push_back({all_values[r], all_values[r + 1], all_values[r + 2],
                                   all_values[r + 3], all_values[r + 4]});
    }
    MPI_Reduce(&setup_seconds, &bm.setup_seconds, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    int standing_everywhere = 0;
    MPI_Reduce(&standing_here, &standing_everywhere, 1, MPI_INT, MPI_LAND, 0, MPI_COMM_WORLD);
    bm.field_standing = standing_everywhere != 0;

    // Streaming read of both grids, then streaming copy of the rank's grid u
    // into its grid u_new, all ranks at once; the first copy only brings
    // every page in. u is left as the passes left it; u_new ends as a copy of
    // it, which no pass reads again.
    //
    // The read goes over both grids, u and then u_new: twice the bytes that a
    // standing pass reads (u), so that the last-level cache (a few tens of MB
    // at most, shared by the ranks) holds only a small part of the stream even
    // on grids smaller than the built-in one, where each rank's two grids take
    // about 800 MB at 2 ranks and 107 MB at 15. On a grid that fits the cache
    // the floors, like the pass, are cache figures.
    phase(pr, "measuring the streaming read and copy");
    // The copies write u_new behind the step's back: the writer withdraws
    // the block's claim that u_new mirrors u.
    const heat2d::level_writer writer(block);
    heat2d::local_grid& lg = writer.grids();
    heat2d::stream_copy(lg.u, lg.u_new, heat2d::store_kind::normal);
    const double grid_bytes = static_cast<double>(lg.u.rows) * lg.u.cols * sizeof(double);
    bm.read_bytes = 2.0 * p * grid_bytes;
    bm.copy_bytes = 2.0 * p * grid_bytes;
    bm.copy_repeats = copy_repeats;
    bm.nontemporal_store = heat2d::nontemporal_store_name();
    bm.read_seconds = bm.copy_seconds_normal = bm.copy_seconds_nontemporal =
        std::numeric_limits<double>::infinity();
    std::uint64_t read_bits = 0;
    // The slowest rank's time of one kind, best of the repeats, on rank 0.
    const auto keep_best = [&](double local, double& best) {
        double slowest = 0.0;
        MPI_Reduce(&local, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
        best = std::min(best, slowest);
    };
    for (int r = 0; r < copy_repeats; ++r) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double t0 = MPI_Wtime();
        read_bits |= heat2d::stream_read(lg.u, lg.u_new);
        keep_best(MPI_Wtime() - t0, bm.read_seconds);
        for (const heat2d::store_kind kind :
             {heat2d::store_kind::nontemporal, heat2d::store_kind::normal}) {
            MPI_Barrier(MPI_COMM_WORLD);
            const double t1 = MPI_Wtime();
            heat2d::stream_copy(lg.u, lg.u_new, kind);
            keep_best(MPI_Wtime() - t1, kind == heat2d::store_kind::normal
                                            ? bm.copy_seconds_normal
                                            : bm.copy_seconds_nontemporal);
        }
    }
    // The bits read are used, so no compiler may drop the loads.
    volatile std::uint64_t read_sink = read_bits;
    (void)read_sink;
    MPI_Barrier(MPI_COMM_WORLD);

    // In-cache kernel on both fields, FMA and divider, every rank on its own
    // core at the same time.
    phase(pr, "measuring the in-cache kernel, the FMA rate and the divider");
    const heat2d::cache_kernel_result finite =
        heat2d::measure_cache_kernel(heat2d::cache_field::finite, my_id, p);
    const heat2d::cache_kernel_result standing =
        heat2d::measure_cache_kernel(heat2d::cache_field::standing_nan, my_id, p);
    const double fma_seconds = heat2d::measure_fma();
    const double divide_seconds = heat2d::measure_division();
    bm.cache_nx = heat2d::cache_nx;
    bm.cache_ny = heat2d::cache_ny;
    bm.vector_width = heat2d::vector_width();
    // Per rank, in rank order, on rank 0.
    const auto gather = [&](double mine_value, std::vector<double>& all) {
        all.resize(my_id == 0 ? static_cast<std::size_t>(p) : 0);
        MPI_Gather(&mine_value, 1, MPI_DOUBLE, all.data(), 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    };
    gather(finite.seconds_per_pass, bm.cache_pass_seconds_finite);
    gather(standing.seconds_per_pass, bm.cache_pass_seconds_nan);
    gather(fma_seconds, bm.fma_seconds);
    gather(divide_seconds, bm.divide_seconds);
    const long long subnormals = finite.subnormals + standing.subnormals;
    long long all_subnormals = 0;
    MPI_Reduce(&subnormals, &all_subnormals, 1, MPI_LONG_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    bm.cache_subnormals = all_subnormals;

    if (my_id == 0) {
        const heat2d::bench_figures f = heat2d::derive_figures(bm);
        if (options.json) {
            std::printf("%s\n", heat2d::format_json(info, bm, f).c_str());
        } else {
            std::printf("%s", heat2d::format_summary(info, bm, f).c_str());
        }
        std::fflush(stdout);
    }

    MPI_Finalize();
    return 0;
}
