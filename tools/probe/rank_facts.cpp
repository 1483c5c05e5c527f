// What a rank of a job can tell of where it runs.
#include "probe/rank_facts.hpp"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/cgroup.hpp"
#include "common/machine_info.hpp"

namespace heat2d {

namespace {

namespace fs = std::filesystem;

// v1 reports "no limit" as the largest page-aligned 63-bit count; anything
// this large limits nothing.
constexpr std::int64_t unlimited_from = std::int64_t{1} << 60;

// A file holding one count of bytes; none for "max", a count that limits
// nothing, or no such file.
std::optional<std::int64_t> bytes_in(const fs::path& file) {
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value) || value < 0 || value >= unlimited_from) {
        return std::nullopt;
    }
    return value;
}

// The usage of the group at `path` under `mount` and the smallest limit on
// it or on a group above it, from the files of one hierarchy.
void read_group(const fs::path& mount, const std::string& path, const char* limit_file,
                const char* usage_file, memory_facts& out) {
    const std::vector<fs::path> groups = cgroup_chain(mount, path);
    out.cgroup_usage = bytes_in(groups.back() / usage_file);
    for (const fs::path& dir : groups) {
        const auto limit = bytes_in(dir / limit_file);
        if (limit && (!out.cgroup_limit || *limit < *out.cgroup_limit)) {
            out.cgroup_limit = limit;
        }
    }
}

} // namespace

memory_facts read_memory_facts(const fs::path& root) {
    memory_facts out;
    if (const auto kb = value_of(root / "proc/meminfo", "MemAvailable", ':')) {
        std::istringstream words(*kb);
        long long value = 0;
        if (words >> value) {
            out.available = value * 1024;
        }
    }
    const fs::path mount = root / "sys/fs/cgroup";
    const auto v1 = cgroup_of(root, "memory");
    if (v1 && fs::is_directory(mount / "memory")) {
        read_group(mount / "memory", v1->path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                   out);
    } else if (const auto v2 = cgroup_of(root, "")) {
        read_group(mount, v2->path, "memory.max", "memory.current", out);
    }
    return out;
}

rank_facts collect_rank_facts(std::int32_t rank) {
    rank_facts f;
    f.rank = rank;
    f.host = host_name();
    f.pid = getpid();
    f.cpus = value_of("/proc/self/status", "Cpus_allowed_list", ':').value_or("unknown");
    f.memory = read_memory_facts("/");
    f.cores = cores_of("/", affinity_cpus());
    f.cpu_quota_cores = cpu_quota_cores("/");
    f.host_facts = read_host_facts("/");
    return f;
}

json_object rank_facts_json(const rank_facts& f) {
    return json_object()
        .add("rank", f.rank)
        .add("host", f.host)
        .add("pid", f.pid)
        .add("cpus", f.cpus)
        .add("mem_available_bytes", f.memory.available)
        .add("cgroup_memory_limit_bytes", f.memory.cgroup_limit)
        .add("cgroup_memory_usage_bytes", f.memory.cgroup_usage)
        .add("cores", f.cores)
        .add("cpu_quota_cores", f.cpu_quota_cores)
        .add("host_facts", host_facts_json(f.host_facts));
}

} // namespace heat2d
