// The facts line of rank-meter.
#include "rank_facts_line.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/json_text.hpp"

namespace heat2d::meter {

namespace {

std::string text_or_null(const std::optional<std::string>& s) {
    return s ? json_string(*s) : "null";
}

std::string count_or_null(const std::optional<std::int64_t>& n) {
    return n ? std::to_string(*n) : "null";
}

std::string number_or_null(const std::optional<double>& x) {
    return x ? json_number(*x) : "null";
}

} // namespace

std::optional<std::int64_t> rank_from_environment() {
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "PMIX_RANK", "SLURM_PROCID"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            continue;
        }
        std::int64_t rank = -1;
        const char* end = value + std::strlen(value);
        const auto [stop, error] = std::from_chars(value, end, rank);
        if (error == std::errc{} && stop == end && rank >= 0 && *value != '-' && *value != '+') {
            return rank;
        }
    }
    return std::nullopt;
}

std::string format_rank_facts(const rank_facts_line& f) {
    return std::string(rank_facts_marker) + "{\"schema\": 1, \"label\": " + text_or_null(f.label) +
           ", \"rank\": " + count_or_null(f.rank) + ", \"host\": " + json_string(f.host) +
           ", \"pid\": " + count_or_null(f.pid) + ", \"program\": " + json_string(f.program) +
           ", \"sha256\": " + text_or_null(f.sha256) +
           ", \"refused\": " + (f.refused ? "true" : "false") +
           ", \"cpus\": " + json_string(f.cpus) + ", \"cores\": " + cores_json(f.cores) +
           ", \"cpu_quota_cores\": " + number_or_null(f.cpu_quota_cores) +
           ", \"start\": " + number_or_null(f.start) + ", \"end\": " + number_or_null(f.end) +
           ", \"elapsed_seconds\": " + number_or_null(f.elapsed_seconds) +
           ", \"cpu_seconds\": " + number_or_null(f.cpu_seconds) +
           ", \"max_rss_bytes\": " + count_or_null(f.max_rss_bytes) +
           ", \"busy_seconds\": " + number_or_null(f.busy_seconds) +
           ", \"steal_seconds\": " + number_or_null(f.steal_seconds) +
           ", \"exit_status\": " + count_or_null(f.exit_status) +
           ", \"signal\": " + count_or_null(f.signal) +
           ", \"host_facts\": " + host_facts_json(f.host_facts) + "}\n";
}

} // namespace heat2d::meter
