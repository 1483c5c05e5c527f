// probe-reference: prints what heat2d-probe must print for a job of P ranks,
// computed in one process by the plain reference run.
//   probe-reference P [--nx N] [--ny M] [--passes K]
#include <cstdio>
#include <cstdlib>

#include "digest.hpp"
#include "reference_run.hpp"
#include "tool_options.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: probe-reference P [--nx N] [--ny M] [--passes K]\n");
        return 2;
    }
    const int p = std::atoi(argv[1]);
    heat2d::tool_options options;
    if (p < 2 || heat2d::parse_tool_options(argc - 1, argv + 1, {1, false}, options)) {
        std::fprintf(stderr, "probe-reference: bad arguments\n");
        return 2;
    }
    heat2d::run_parameters rp = heat2d::make_run_parameters(p);
    if (options.nx) {
        rp.nx = *options.nx;
    }
    if (options.ny) {
        rp.ny = *options.ny;
    }
    heat2d::reference::job job = heat2d::reference::make_job(rp, p);
    for (int m = 1; m <= options.passes; ++m) {
        heat2d::reference::run_pass(job, m);
    }
    const auto digests = heat2d::reference::digests(job);
    for (int r = 0; r < p; ++r) {
        std::printf("rank %d digest %s\n", r, heat2d::hex_digest(digests[r]).c_str());
    }
    return 0;
}
