// The one line rank-meter prints on standard error once its child has ended:
//   heat2d-rank-facts: {JSON}
// what the rank was (label, rank, host, process, program and its SHA-256),
// where it was bound, what it took (time, CPU time, memory), the work on its
// CPUs over its run, how it ended, and its host. docs/rank-meter.md has the
// keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/host_facts.hpp"

namespace heat2d::meter {

// The marker before the JSON.
inline constexpr const char* rank_facts_marker = "heat2d-rank-facts: ";

// None where the meter does not know: no child ran, the system did not say.
struct rank_facts_line {
    std::optional<std::string> label;
    std::optional<std::int64_t> rank;
    std::string host;
    std::optional<std::int64_t> pid; // the child's
    std::string program;             // the path opened
    std::optional<std::string> sha256;
    bool refused = false;
    std::string cpus;
    std::vector<std::string> cores;
    std::optional<double> cpu_quota_cores;
    std::optional<double> start; // seconds since the epoch
    std::optional<double> end;
    std::optional<double> elapsed_seconds;
    std::optional<double> cpu_seconds;
    std::optional<std::int64_t> max_rss_bytes;
    std::optional<double> busy_seconds;
    std::optional<double> steal_seconds;
    std::optional<std::int64_t> exit_status;
    std::optional<std::int64_t> signal;
    heat2d::host_facts host_facts;
};

// The rank in the job from the launcher's environment: the first of
// OMPI_COMM_WORLD_RANK, PMI_RANK, PMIX_RANK, SLURM_PROCID that is a whole
// number.
std::optional<std::int64_t> rank_from_environment();

// The line, its newline included.
std::string format_rank_facts(const rank_facts_line& f);

// The line of `rank-meter --facts`, its newline included: the same marker
// and schema, with what is known of a process's place without a child run:
// host, cpus, cores, cpu_quota_cores, host_facts.
std::string format_place_facts(const rank_facts_line& f);

} // namespace heat2d::meter
