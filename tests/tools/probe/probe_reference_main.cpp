// probe-reference: prints what heat2d-probe must print for a job of P ranks,
// computed in one process by the plain reference run.
//   probe-reference P [--nx N] [--ny M] [--passes K]
#include <cstdio>
#include <cstdlib>

#include "common/digest.hpp"
#include "common/tool_start.hpp"
#include "reference_run.hpp"

namespace {

const heat2d::tool_spec reference{
    .name = "probe-reference",
    .usage = "usage: probe-reference P [--nx N] [--ny M] [--passes K]",
    .help = "Prints the digests that heat2d-probe prints for a job of P ranks, computed\n"
            "in one process by the plain reference run.\n",
    .options = {.default_passes = 1},
    .min_ranks = 2,
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        heat2d::print_usage_error(reference, "needs the number of ranks P");
        return 2;
    }
    // P takes the place of the program's name, so that the options follow it.
    const int p = std::atoi(argv[1]);
    const heat2d::command_line cl = heat2d::read_command_line(reference, argc - 1, argv + 1);
    if (cl.exit_status) {
        return *cl.exit_status;
    }
    const heat2d::run_parameters rp = heat2d::tool_parameters(cl.options, p);
    if (auto error = heat2d::job_size_error(reference, rp, p)) {
        heat2d::print_usage_error(reference, *error);
        return 2;
    }
    // The reference's own parameters, with the grid of the command line.
    const auto reference_rp = heat2d::reference::make_parameters(p, rp.nx, rp.ny);
    heat2d::reference::job job = heat2d::reference::make_job(reference_rp, p);
    for (int m = 1; m <= cl.options.passes; ++m) {
        heat2d::reference::run_pass(job, m);
    }
    const auto digests = heat2d::reference::digests(job);
    for (int r = 0; r < p; ++r) {
        std::printf("rank %d digest %s\n", r, heat2d::hex_digest(digests[r]).c_str());
    }
    return 0;
}
