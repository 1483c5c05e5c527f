// How the tools start: command line, MPI, parameters and size checks.
#include "common/tool_start.hpp"

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/build_info.hpp"
#include "groups/group_shape.hpp"

namespace heat2d {

namespace {

// True on the process that should speak for the job before MPI is running:
// the launcher's rank 0, or a process started without a launcher.
bool is_launcher_rank_zero() {
    // The environment is read because MPI cannot be asked for a rank yet. The first of these
    // variables that is set decides, and the later ones are not looked at.
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) {
            return std::strcmp(value, "0") == 0;
        }
    }
    return true;
}

// What is wrong and the usage line, on standard error.
void print_error(const tool_spec& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s\n", tool.name, message.c_str(), tool.usage);
}

} // namespace

command_line read_command_line(const tool_spec& tool, int argc, char** argv) {
    command_line cl;
    // Parsing returns no error for --help or --version as long as each word reads, so help still
    // answers a line that joins --passes with --seconds, while an unknown option beside --help is
    // refused. With both given, help wins, being tested first.
    if (auto error = parse_tool_options(argc, argv, tool.options, cl.options)) {
        print_usage_error(tool, *error);
        cl.exit_status = refusal_status(is_launcher_rank_zero());
    } else if (cl.options.help) {
        if (is_launcher_rank_zero()) {
            std::printf("%s\n\n%s", tool.usage, tool.help);
        }
        cl.exit_status = 0;
    } else if (cl.options.version) {
        if (is_launcher_rank_zero()) {
            std::printf("%s", version_text(tool.name, this_build()).c_str());
        }
        cl.exit_status = 0;
    }
    // An exit_status still empty here tells the caller to go on and start MPI.
    return cl;
}

run_parameters tool_parameters(const tool_options& options, std::int32_t p) {
    run_parameters rp = make_run_parameters(p);
    // Being given is what counts, not the value: --nx 0 replaces the built-in nx.
    rp.nx = options.nx.value_or(rp.nx);
    rp.ny = options.ny.value_or(rp.ny);
    return rp;
}

group_shape tool_shape(const tool_options& options, const run_parameters& rp) {
    // A panel of 0 already means whole rows, so -1 stands for no --panel given.
    return forced_shape(rp, options.depth.value_or(heat2d_shape(rp).depth),
                        options.panel.value_or(-1));
}

std::optional<std::string> job_size_error(const tool_spec& tool, const run_parameters& rp,
                                          std::int32_t p) {
    if (p < tool.min_ranks) {
        return "needs at least " + std::to_string(tool.min_ranks) + " ranks, not " +
               std::to_string(p);
    }
    // The last rank, p - 1, has the largest product, so checking it covers the others. The cast
    // makes the product 64-bit, as it could overflow before the comparison: nx 1500000000 passes
    // with 2 ranks, but with 3 gives 3000000000, above 2147483647, and is refused.
    if (static_cast<std::int64_t>(p - 1) * rp.nx > std::numeric_limits<std::int32_t>::max()) {
        return "--nx " + std::to_string(rp.nx) + " is too large for " + std::to_string(p) +
               " ranks";
    }
    return std::nullopt;
}

int refusal_status(bool speaks) {
    return speaks ? 2 : 0;
}

void print_usage_error(const tool_spec& tool, const std::string& message) {
    if (is_launcher_rank_zero()) {
        print_error(tool, message);
    }
}

tool_job::tool_job(const tool_spec& tool, const tool_options& options, int& argc, char**& argv) {
    MPI_Init(&argc, &argv);
    int my_id = 0;
    int p = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_id);
    MPI_Comm_size(MPI_COMM_WORLD, &p);
    my_id_ = my_id;
    p_ = p;
    rp_ = tool_parameters(options, p_);
    const std::optional<std::string> error = job_size_error(tool, rp_, p_);
    if (error && my_id_ == 0) {
        print_error(tool, *error);
    }
    // A refused job still leaves a constructed object with MPI running, so the caller has to ask
    // runs() before it starts work.
    runs_ = !error;
}

tool_job::~tool_job() {
    // MPI cannot be started again after this, so a process can hold one tool_job in its life, and
    // MPI calls have to come before its end.
    MPI_Finalize();
}

} // namespace heat2d
