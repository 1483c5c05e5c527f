// How the tools start: the command line read and answered before MPI starts,
// then MPI, the run's parameters with the command line's overrides, and the
// checks of the job's size. heat2d-probe and heat2d-bench run as MPI jobs;
// the tests' probe-reference uses the parts before MPI only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/tool_options.hpp"
#include "groups/group_shape.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// A tool as its user meets it: its name, its usage line, the text that
// --help prints after the usage line (one line per option and where the
// details are), the options it takes, and the fewest ranks it runs on.
struct tool_spec {
    const char* name;
    const char* usage;
    const char* help;
    option_spec options;
    std::int32_t min_ranks = 1;
};

// The command line, read the same way on every rank before MPI starts: its
// options, or the status to end with at once: 0 after printing the help or
// the version (tool name, heat2d's version, commit and build); after a bad
// command line, the refusal status, so that it ends the whole job with no
// MPI traffic.
struct command_line {
    tool_options options;
    std::optional<int> exit_status;
};

command_line read_command_line(const tool_spec& tool, int argc, char** argv);

// The status a rank ends a job it refuses with: 2 from the one that says
// why, 0 from the others. A launcher ends a job at its first non-zero exit
// and may kill the rest before they have written a word, so only the
// speaker's exit may end it: a quicker rank's would lose the reason.
int refusal_status(bool speaks);

// The built-in parameters of a job of p ranks, with --nx and --ny in place.
run_parameters tool_parameters(const tool_options& options, std::int32_t p);

// The groups of passes --depth and --panel ask for, heat2d's own where not
// given.
group_shape tool_shape(const tool_options& options, const run_parameters& rp);

// Why a job of p ranks cannot run on these parameters: fewer ranks than the
// tool needs, or an nx whose row coordinates (my_id * nx in 32-bit
// arithmetic) overflow; nothing when it can.
std::optional<std::string> job_size_error(const tool_spec& tool, const run_parameters& rp,
                                          std::int32_t p);

// "name: message" and the usage line on standard error, from the launcher's
// rank 0 (or a process started without a launcher) only.
void print_usage_error(const tool_spec& tool, const std::string& message);

// A tool's MPI job: MPI runs from its construction to its end. The job's
// size is checked as soon as MPI runs; a job that cannot run has said why
// (rank 0, with the usage line) and ends with the refusal status.
class tool_job {
  public:
    tool_job(const tool_spec& tool, const tool_options& options, int& argc, char**& argv);
    ~tool_job();
    tool_job(const tool_job&) = delete;
    tool_job& operator=(const tool_job&) = delete;

    bool runs() const noexcept { return runs_; }
    int refusal_status() const { return heat2d::refusal_status(my_id_ == 0); }
    std::int32_t my_id() const noexcept { return my_id_; }
    std::int32_t ranks() const noexcept { return p_; }
    const run_parameters& parameters() const noexcept { return rp_; }

  private:
    std::int32_t my_id_ = 0;
    std::int32_t p_ = 0;
    run_parameters rp_{};
    bool runs_ = false;
};

} // namespace heat2d
