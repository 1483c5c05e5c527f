// What a rank of a job can tell of where it runs: its host and process, the
// CPUs it may run on and the physical cores behind them, its CPU quota, the
// memory the host has available and what its control group allows, and the
// host's own facts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/host_facts.hpp"
#include "common/json_writer.hpp"

namespace heat2d {

// The memory facts, read under `root` ("/" but in the tests).
struct memory_facts {
    std::optional<std::int64_t> available;    // MemAvailable of /proc/meminfo
    std::optional<std::int64_t> cgroup_limit; // none: no control group limits it
    std::optional<std::int64_t> cgroup_usage; // none: no control group tells it
};

// The memory this process may take: the host's available memory, and from
// the process's own control group (/proc/self/cgroup, mounted under
// sys/fs/cgroup: v2 memory.max and memory.current, or v1's memory controller,
// memory.limit_in_bytes and memory.usage_in_bytes) its usage and the
// smallest limit on it or on a group above it, which is the one that holds.
memory_facts read_memory_facts(const std::filesystem::path& root);

struct rank_facts {
    std::int32_t rank = 0;
    std::string host;
    std::int64_t pid = 0;
    std::string cpus; // Cpus_allowed_list of /proc/self/status: "0-3,8"
    memory_facts memory;
    std::vector<std::string> cores;        // the physical cores behind cpus: {"3,11"}
    std::optional<double> cpu_quota_cores; // none: no quota
    heat2d::host_facts host_facts;
};

// This process's facts as rank `rank`.
rank_facts collect_rank_facts(std::int32_t rank);

// One JSON object: rank, host, pid, cpus, mem_available_bytes,
// cgroup_memory_limit_bytes, cgroup_memory_usage_bytes, cores,
// cpu_quota_cores, host_facts (null where unknown or unlimited).
json_object rank_facts_json(const rank_facts& f);

} // namespace heat2d
