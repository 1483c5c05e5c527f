// heat2d-probe: runs the program's own setup and passes on a grid of any size
// and prints a digest of every rank's field, to prove results bit for bit;
// with --check, the pre-run check of a job's ranks and hosts.
#include <cstdio>

#include "common/digest.hpp"
#include "common/tool_start.hpp"
#include "pass_schedule.hpp"
#include "probe/prerun_check.hpp"
#include "problem/rank_block.hpp"

namespace {

const heat2d::tool_spec probe{
    .name = "heat2d-probe",
    .usage = "usage: mpirun -np P heat2d-probe [--nx N] [--ny M] [--passes K] [--depth D] "
             "[--panel C] [--check [--json]] [--help] [--version]",
    .help = "Prints from rank 0 one line per rank, \"rank R digest H\": the FNV-1a digest of\n"
            "the rank's field after passes 1 to K. Equal digests: equal fields, bit for bit.\n"
            "\n"
            "  --nx N      rows per rank minus one (default: floor(10000 / P))\n"
            "  --ny M      columns, at least 2 (default: 10000)\n"
            "  --passes K  passes to run (default: 1; 0 runs none)\n"
            "  --depth D   passes per group, 1 to 64 (default: heat2d's choice; 1: plain)\n"
            "  --panel C   columns per panel of a group (default: heat2d's; 0: whole rows)\n"
            "  --check     the pre-run check: built-in cases on every rank against the serial\n"
            "              reference and the known digests; status 1 if a rank differs from\n"
            "              the reference, or from the known digests with their initial field\n"
            "  --json      the check's report as one JSON object\n"
            "  --help      this text\n"
            "  --version   heat2d's version, the commit and the build of this program\n"
            "\n"
            "More in man heat2d-probe.\n",
    .options = {.default_passes = 1, .accepts_check = true},
    // A rank trades its outer rows with its neighbours: one rank alone has none.
    .min_ranks = 2,
};

} // namespace

int main(int argc, char** argv) {
    const heat2d::command_line cl = heat2d::read_command_line(probe, argc, argv);
    if (cl.exit_status) {
        return *cl.exit_status;
    }
    const heat2d::tool_options& options = cl.options;
    heat2d::tool_job job(probe, options, argc, argv);
    if (!job.runs()) {
        return job.refusal_status();
    }
    if (options.check) {
        return heat2d::run_prerun_check(job, options.json ? heat2d::check_output::json
                                                          : heat2d::check_output::text);
    }
    const heat2d::run_parameters& rp = job.parameters();
    heat2d::rank_block block(rp, job.my_id(), job.ranks());
    heat2d::pass_plan plan(block, heat2d::tool_shape(options, rp));
    heat2d::heat2d_hooks hooks;
    heat2d::run_passes(block, plan, 1, options.passes, hooks);
    heat2d::print_rank_digests(stdout, block.grids().u, job.my_id(), job.ranks());
    return 0;
}
