// heat2d-bench: times heat2d's own passes on every rank and sets them against
// what the machine can do: its streaming read and copy bandwidths (the memory
// floors of a pass over a standing and over a changing field), in cache the
// plain step and the group path against its fused multiply-add rate (the
// arithmetic floor of a cell) and its division rate, and each rank's step
// against its own core's in-cache speed; from a sample of passes it
// estimates the full run. docs/bench.md defines every figure.
#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "bench/bench_figures.hpp"
#include "bench/bench_passes.hpp"
#include "bench/bench_summary.hpp"
#include "bench/host_load.hpp"
#include "bench/in_cache.hpp"
#include "bench/memory_floors.hpp"
#include "bench/progress.hpp"
#include "common/digest.hpp"
#include "common/machine_info.hpp"
#include "common/tool_start.hpp"
#include "pass_plan.hpp"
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

// Each rank's `mine`, in rank order, on rank 0 (nothing elsewhere). Every
// rank runs the same program, so the bytes of a plain struct mean the same
// on all of them.
template <class T> std::vector<T> gather_on_zero(const tool_job& job, const T& mine) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> all(job.my_id() == 0 ? static_cast<std::size_t>(job.ranks()) : 0);
    MPI_Gather(&mine, sizeof(T), MPI_BYTE, all.data(), sizeof(T), MPI_BYTE, 0, MPI_COMM_WORLD);
    return all;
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
        return job.refusal_status();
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
