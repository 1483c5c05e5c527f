// heat2d-probe: runs the program's own setup and passes on a grid of any size
// and prints a digest of every rank's field, to prove results bit for bit.
#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "digest.hpp"
#include "groups/group_plan.hpp"
#include "groups/group_rows.hpp"
#include "pass_schedule.hpp"
#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"
#include "tool_options.hpp"

namespace {

constexpr const char* usage =
    "usage: mpirun -np P heat2d-probe [--nx N] [--ny M] [--passes K] [--depth D] [--panel C] "
    "[--help]";

constexpr const char* help_text =
    "Runs heat2d's setup and passes 1 to K on every rank and prints, from rank 0 in\n"
    "rank order, one line per rank:\n"
    "\n"
    "  rank R digest HHHHHHHHHHHHHHHH\n"
    "\n"
    "the 64-bit FNV-1a hash of the bytes of rows 0 to nx+2 of the rank's field u\n"
    "(each row's ny doubles in memory order), as 16 hex digits. Two runs agree on a\n"
    "digest exactly when the rank's field agrees bit for bit.\n"
    "\n"
    "  --nx N      rows per rank minus one (default: floor(10000 / P))\n"
    "  --ny M      columns, at least 2 (default: 10000)\n"
    "  --passes K  passes to run (default: 1; 0 runs none)\n"
    "  --depth D   passes per group, 1 to 64: the block is read from memory once a\n"
    "              group, where it has more than 2 D + 1 rows (default: heat2d's own\n"
    "              choice for the block; 1: plain passes)\n"
    "  --panel C   columns per panel of a group's sweep; narrower ones are widened\n"
    "              to 4 x (D rounded up to 8) (default: heat2d's choice; 0: whole rows)\n"
    "  --help      this text\n";

int usage_error(const std::string& message) {
    if (heat2d::is_launcher_rank_zero()) {
        std::fprintf(stderr, "heat2d-probe: %s\n%s\n", message.c_str(), usage);
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Options are checked before MPI starts, the same way on every rank, so a
    // bad command line ends the whole job with status 2 and no MPI traffic.
    heat2d::tool_options options;
    if (auto error = heat2d::parse_tool_options(
            argc, argv, {.default_passes = 1, .accepts_json = false}, options)) {
        return usage_error(*error);
    }
    if (options.help) {
        if (heat2d::is_launcher_rank_zero()) {
            std::printf("%s\n%s", usage, help_text);
        }
        return 0;
    }

    MPI_Init(&argc, &argv);
    int my_id = 0;
    int p = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_id);
    MPI_Comm_size(MPI_COMM_WORLD, &p);

    heat2d::run_parameters rp = heat2d::make_run_parameters(p);
    if (options.nx) {
        rp.nx = *options.nx;
    }
    if (options.ny) {
        rp.ny = *options.ny;
    }
    // The row coordinates use my_id * nx in 32-bit arithmetic.
    if (static_cast<std::int64_t>(p - 1) * rp.nx > INT32_MAX) {
        if (my_id == 0) {
            std::fprintf(stderr, "heat2d-probe: --nx %d is too large for %d ranks\n%s\n", rp.nx, p,
                         usage);
        }
        MPI_Finalize();
        return 2;
    }

    heat2d::rank_block block(rp, my_id, p);
    heat2d::group_rows rows(rp,
                            heat2d::plan_groups(rp, options.depth.value_or(heat2d::group_depth(rp)),
                                                options.panel.value_or(-1)));
    heat2d::heat2d_hooks hooks;
    heat2d::run_passes(block, rows, 1, options.passes, hooks);

    heat2d::print_rank_digests(stdout, block.grids().u, my_id, p);

    MPI_Finalize();
    return 0;
}
