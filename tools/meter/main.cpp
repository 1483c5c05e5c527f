// rank-meter: runs one rank's program as its child, and tells of the rank
// once it has ended, in one line on standard error:
//   rank-meter [--sha256 HEX] [--label WORD] -- PROGRAM [ARGS...]
// heat2d-run starts every program of a run (the check's, the estimate's, the
// job's) on every rank through it. It links no MPI library: it is a process
// between the launcher and the rank, which it ends as the rank ended.
//   rank-meter --facts
// tells of its own place alone (its CPUs, cores, CPU quota and host), on
// standard output: heat2d-run counts its slots on this host from it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "child_run.hpp"
#include "common/cpu_list.hpp"
#include "common/host_facts.hpp"
#include "meter_options.hpp"
#include "program_file.hpp"
#include "rank_facts_line.hpp"
#include "sha256.hpp"

namespace {

using namespace heat2d;
using namespace heat2d::meter;

void say(const std::string& message) {
    std::fprintf(stderr, "rank-meter: %s\n", message.c_str());
}

double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double seconds_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// The line, in one write, so that it reaches a pipe shared with the other
// ranks whole (a line this short is written at once).
void print_facts(const rank_facts_line& f) {
    const std::string line = format_rank_facts(f);
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

// Where this process may run: its CPUs, the cores behind them, its CPU
// quota, its host.
rank_facts_line place_facts(const std::vector<int>& cpus) {
    rank_facts_line f;
    f.host = host_name();
    f.cpus = format_cpu_list(cpus);
    f.cores = cores_of("/", cpus);
    f.cpu_quota_cores = cpu_quota_cores("/");
    f.host_facts = read_host_facts("/");
    return f;
}

// What the meter knows before it runs anything.
rank_facts_line facts_before(const meter_options& o, const std::vector<int>& cpus) {
    rank_facts_line f = place_facts(cpus);
    f.label = o.label;
    f.rank = rank_from_environment();
    f.program = o.command.front();
    return f;
}

int print_place() {
    const std::string line = format_place_facts(place_facts(affinity_cpus()));
    return std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

// Ends the meter without running anything: the facts, then `status`.
int end_unrun(rank_facts_line& f, int status) {
    f.exit_status = status;
    print_facts(f);
    return status;
}

// Runs the program and ends as it ended.
int run_and_tell(rank_facts_line& f, const program_file& program,
                 const std::vector<std::string>& command, const std::vector<int>& cpus) {
    const auto ticks_before = read_cpu_ticks("/", cpus);
    f.start = clock_seconds(CLOCK_REALTIME);
    const double started = clock_seconds(CLOCK_MONOTONIC);
    const auto end = run_child(program, command);
    if (!end) {
        say("cannot start " + program.path + ": " + std::strerror(errno));
        return end_unrun(f, 126);
    }
    f.elapsed_seconds = clock_seconds(CLOCK_MONOTONIC) - started;
    f.end = clock_seconds(CLOCK_REALTIME);
    const auto ticks_after = read_cpu_ticks("/", cpus);
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    if (ticks_before && ticks_after) {
        f.busy_seconds = static_cast<double>(ticks_after->busy - ticks_before->busy) * tick;
        f.steal_seconds = static_cast<double>(ticks_after->steal - ticks_before->steal) * tick;
    }
    f.pid = end->pid;
    f.cpu_seconds = seconds_of(end->usage.ru_utime) + seconds_of(end->usage.ru_stime);
    f.max_rss_bytes = static_cast<std::int64_t>(end->usage.ru_maxrss) * 1024;
    if (WIFEXITED(end->wait_status)) {
        f.exit_status = WEXITSTATUS(end->wait_status);
    } else if (WIFSIGNALED(end->wait_status)) {
        f.signal = WTERMSIG(end->wait_status);
    }
    print_facts(f);
    end_as(end->wait_status);
}

int run_metered(const meter_options& o) {
    const std::vector<int> cpus = affinity_cpus();
    rank_facts_line f = facts_before(o, cpus);
    const auto opened = open_program(o.command.front());
    if (const auto* missing = std::get_if<program_missing>(&opened)) {
        say(missing->message);
        return end_unrun(f, missing->status);
    }
    const program_file& program = std::get<program_file>(opened);
    f.program = program.path;
    f.sha256 = sha256_hex_of_file(program.fd);
    if (!f.sha256) {
        say("cannot read " + program.path + ": " + std::strerror(errno));
        return end_unrun(f, 126);
    }
    if (o.sha256 && *o.sha256 != *f.sha256) {
        say(o.command.front() + " is not the program this run pinned (sha256 " + *f.sha256 +
            ", expected " + *o.sha256 + ")");
        f.refused = true;
        return end_unrun(f, 126);
    }
    return run_and_tell(f, program, o.command, cpus);
}

} // namespace

int main(int argc, char** argv) {
    const meter_command command = parse_meter_command({argv + 1, argv + argc});
    if (const auto* text = std::get_if<meter_text>(&command)) {
        std::fputs(text->text.c_str(), stdout);
        return 0;
    }
    if (std::holds_alternative<meter_place>(command)) {
        return print_place();
    }
    if (const auto* error = std::get_if<meter_error>(&command)) {
        std::fprintf(stderr, "rank-meter: %s\n%s\n", error->message.c_str(), meter_usage);
        return 2;
    }
    return run_metered(std::get<meter_options>(command));
}
