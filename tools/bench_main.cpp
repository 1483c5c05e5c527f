// heat2d-bench: times heat2d's own passes (exchange_rows then explicit_step)
// on every rank and sets them against what the machine can do: its streaming
// copy bandwidth (the memory floor of a pass) and its in-cache kernel and
// division rates (the divider floor of a cell).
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
#include "machine_info.hpp"
#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"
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
                              "[--warmup W] [--json] [--digest] [--help]";

constexpr const char* help_text =
    "Runs heat2d's setup and passes (exchange_rows then explicit_step, pass numbers\n"
    "1, 2, ...) on every rank: W untimed passes, then K timed ones. Each rank times\n"
    "each phase with MPI_Wtime; nothing is synchronised inside the passes. Then,\n"
    "on the same ranks, it measures the memory bandwidth and the in-cache speed of\n"
    "the kernel, and prints from rank 0 a summary (or one JSON line with --json):\n"
    "\n"
    "  median pass         each rank's median pass; the slowest rank's is shown\n"
    "  mean pass           the longest timed span of any rank / K: the pace of the\n"
    "                      whole job, waits and slow passes included\n"
    "  max pass            the longest single pass of any rank\n"
    "  GLUP/s              10^9 cell updates per second at the median pass,\n"
    "                      P * (nx + 1) * ny cells per pass\n"
    "  effective GB/s      24 bytes per cell (read u, write u_new, write u) at the\n"
    "                      median pass; 1 GB = 10^9 bytes\n"
    "  exchange share      fraction of the pass time spent in exchange_rows, all\n"
    "                      ranks and passes, waiting for neighbours included\n"
    "  step per rank       each rank's median explicit_step alone: the median of\n"
    "                      ranks, the slowest rank, and slowest / median\n"
    "  least exchange      the smallest exchange share of any rank: the rank that\n"
    "                      waits least for its neighbours\n"
    "  copy GB/s           streaming copy of a grid-sized array on all ranks at\n"
    "                      once (bytes read + written, best of 5), with ordinary\n"
    "                      and with non-temporal stores\n"
    "  memory floor        24 bytes * cells / best copy bandwidth: the shortest\n"
    "                      pass that memory allows while every value changes\n"
    "  pass / floor        median pass / memory floor (1 = memory-bound at 24\n"
    "                      bytes per cell; a field that stands still moves 16)\n"
    "  kernel GLUP/s       explicit_step on a 31 x 1024 block that stays in L2,\n"
    "                      per rank (median of ranks)\n"
    "  division ns         ns per double of independent divisions by 1e-4\n"
    "  kernel / divider    in-cache seconds per cell / 4 divisions (the kernel's\n"
    "                      four divisions per cell; 1 = divider-bound)\n"
    "  full run estimate   setup + 999,999 x mean pass\n"
    "\n"
    "  --nx N      rows per rank minus one (default: floor(10000 / P))\n"
    "  --ny M      columns, at least 2 (default: 10000)\n"
    "  --passes K  timed passes, at least 1 (default: 50)\n"
    "  --warmup W  untimed passes before them (default: 200). The built-in field\n"
    "              turns to NaN and then stands still within about 125 passes, as\n"
    "              for all but the first passes of a full run; --warmup 3 times the\n"
    "              passes while the field is still finite instead\n"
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
            {.default_passes = 50, .accepts_json = true, .default_warmup = default_warmup_passes},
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
    heat2d::local_grid lg = heat2d::make_local_grid(rp, my_id);
    const double setup_seconds = MPI_Wtime() - setup_start;

    // The passes. Only the clock readings are added to what heat2d does; rank
    // 0's progress line comes after a pass's last reading.
    const std::int32_t passes = options.passes;
    std::vector<double> pass_seconds(static_cast<std::size_t>(passes));
    std::vector<double> exchange_seconds(static_cast<std::size_t>(passes));
    std::vector<double> step_seconds(static_cast<std::size_t>(passes));
    phase(pr, "setup done, running passes");
    std::int32_t m = 1;
    for (; m <= warmup_passes; ++m) {
        heat2d::exchange_rows(lg, rp, my_id, p);
        heat2d::explicit_step(lg, rp, my_id, p, m);
        if (pr.enabled) {
            const double now = MPI_Wtime();
            if (due(pr, now, false)) {
                say(pr, now,
                    "warm-up pass " + std::to_string(m) + " of " + std::to_string(warmup_passes));
            }
        }
    }
    for (std::int32_t k = 0; k < passes; ++k, ++m) {
        const double t0 = MPI_Wtime();
        heat2d::exchange_rows(lg, rp, my_id, p);
        const double t1 = MPI_Wtime();
        heat2d::explicit_step(lg, rp, my_id, p, m);
        const double t2 = MPI_Wtime();
        exchange_seconds[k] = t1 - t0;
        step_seconds[k] = t2 - t1;
        pass_seconds[k] = t2 - t0;
        if (due(pr, t2, false)) {
            say(pr, t2,
                "pass " + std::to_string(k + 1) + " of " + std::to_string(passes) + " timed");
        }
    }
    const std::int32_t passes_run = m - 1;

    if (digest) {
        if (my_id == 0) {
            std::fprintf(stderr, "heat2d-bench: digests after %d passes\n", passes_run);
        }
        heat2d::print_rank_digests(stderr, lg.u, my_id, p);
    }

    heat2d::bench_measurements bm;
    bm.ranks = p;
    bm.nx = rp.nx;
    bm.ny = rp.ny;
    bm.passes = passes;
    bm.warmup_passes = warmup_passes;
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

    // Streaming copy of the rank's grid u into its grid u_new, all ranks at
    // once; the first copy only brings every page in. u is left as the passes
    // left it.
    phase(pr, "measuring the streaming copy");
    heat2d::stream_copy(lg.u, lg.u_new, heat2d::store_kind::normal);
    bm.copy_bytes = 2.0 * p * static_cast<double>(lg.u.rows) * lg.u.cols * sizeof(double);
    bm.copy_repeats = copy_repeats;
    bm.nontemporal_store = heat2d::nontemporal_store_name();
    bm.copy_seconds_normal = bm.copy_seconds_nontemporal = std::numeric_limits<double>::infinity();
    for (int r = 0; r < copy_repeats; ++r) {
        for (const heat2d::store_kind kind :
             {heat2d::store_kind::nontemporal, heat2d::store_kind::normal}) {
            MPI_Barrier(MPI_COMM_WORLD);
            const double t0 = MPI_Wtime();
            heat2d::stream_copy(lg.u, lg.u_new, kind);
            const double local = MPI_Wtime() - t0;
            double slowest = 0.0;
            MPI_Reduce(&local, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
            double& best = kind == heat2d::store_kind::normal ? bm.copy_seconds_normal
                                                              : bm.copy_seconds_nontemporal;
            best = std::min(best, slowest);
        }
    }
    MPI_Barrier(MPI_COMM_WORLD);
    heat2d::own_rows_written(lg); // the copies wrote u_new behind the step's back

    // In-cache kernel and divider, every rank on its own core at the same time.
    phase(pr, "measuring the in-cache kernel and the divider");
    const heat2d::cache_kernel_result cache = heat2d::measure_cache_kernel(my_id, p);
    const double divide_seconds = heat2d::measure_division();
    bm.cache_nx = heat2d::cache_nx;
    bm.cache_ny = heat2d::cache_ny;
    bm.cache_pass_seconds.resize(my_id == 0 ? static_cast<std::size_t>(p) : 0);
    bm.divide_seconds.resize(my_id == 0 ? static_cast<std::size_t>(p) : 0);
    MPI_Gather(&cache.seconds_per_pass, 1, MPI_DOUBLE, bm.cache_pass_seconds.data(), 1, MPI_DOUBLE,
               0, MPI_COMM_WORLD);
    MPI_Gather(&divide_seconds, 1, MPI_DOUBLE, bm.divide_seconds.data(), 1, MPI_DOUBLE, 0,
               MPI_COMM_WORLD);
    const long long subnormals = cache.subnormals;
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
