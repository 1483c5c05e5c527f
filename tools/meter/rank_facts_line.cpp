// The facts line of rank-meter.
#include "rank_facts_line.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/json_writer.hpp"

namespace heat2d::meter {

// Supplies the rank that the launcher's environment gives and writes collected facts as one line
// of JSON behind a fixed marker. The rank lookup tries its variables in order and passes over one
// that is unset or malformed. The two formatters only read the struct they are given, so the
// caller must have filled it beforehand.
std::optional<std::int64_t> rank_from_environment() {
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK", "SLURM_PROCID"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            continue;
        }
        std::int64_t rank = -1;
        const char* end = value + std::strlen(value);
        const auto [stop, error] = std::from_chars(value, end, rank);
        // The whole value must be digits: "3x" stops before the end, an empty or overflowing value
        // sets an error, and "-0" would parse as 0 but for the sign test. A value that fails lets
        // the next variable be tried.
        if (error == std::errc{} && stop == end && rank >= 0 && *value != '-' && *value != '+') {
            return rank;
        }
    }
    return std::nullopt;
}

std::string format_rank_facts(const rank_facts_line& f) {
    json_object facts;
    facts.add("schema", 1)
        .add("label", f.label)
        .add("rank", f.rank)
        .add("host", f.host)
        .add("pid", f.pid)
        .add("program", f.program)
        .add("sha256", f.sha256)
        .add("refused", f.refused)
        .add("cpus", f.cpus)
        .add("cores", f.cores)
        .add("cpu_quota_cores", f.cpu_quota_cores)
        .add("start", f.start)
        .add("end", f.end)
        .add("elapsed_seconds", f.elapsed_seconds)
        .add("cpu_seconds", f.cpu_seconds)
        .add("max_rss_bytes", f.max_rss_bytes)
        .add("busy_seconds", f.busy_seconds)
        .add("steal_seconds", f.steal_seconds)
        .add("exit_status", f.exit_status)
        .add("signal", f.signal)
        .add("host_facts", host_facts_json(f.host_facts));
    return rank_facts_marker + facts.text() + "\n";
}

// Reads only the fields known without a child, so pid, times and exit status may stay unset.
std::string format_place_facts(const rank_facts_line& f) {
    json_object facts;
    facts.add("schema", 1)
        .add("host", f.host)
        .add("cpus", f.cpus)
        .add("cores", f.cores)
        .add("cpu_quota_cores", f.cpu_quota_cores)
        .add("host_facts", host_facts_json(f.host_facts));
    return rank_facts_marker + facts.text() + "\n";
}

} // namespace heat2d::meter
