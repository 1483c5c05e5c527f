// What a process can tell of the host it runs on and of its place there: the
// CPUs it may run on and the physical cores behind them, its control group's
// CPU quota, the CPU time the kernel counted on its CPUs, and the host's CPU,
// cores, cache, memory and system. rank-meter and the pre-run check's
// facts of each rank read them with this same code. Files are read under
// `root` ("/" but in the tests, which give made-up /proc and /sys trees).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.hpp"

namespace heat2d {

// This host's name, or "unknown".
std::string host_name();

// The CPUs this process may run on (sched_getaffinity), in increasing order.
std::vector<int> affinity_cpus();

// The physical cores that `cpus` touch, each as the CPU list of its hardware
// threads (sys/devices/system/cpu/cpuN/topology/thread_siblings_list: "0,8";
// a CPU without that file is a core of its own), ordered by their first CPU,
// each once.
std::vector<std::string> cores_of(const std::filesystem::path& root, const std::vector<int>& cpus);

// This process's CPU quota in cores: its control group's (cgroup v2
// cpu.max "QUOTA PERIOD", v1 cpu.cfs_quota_us / cpu.cfs_period_us) or a
// group's above it, the smallest along the way; none where no group has one
// ("max", -1) or the files are not there.
std::optional<double> cpu_quota_cores(const std::filesystem::path& root);

// The kernel's count of time on a set of CPUs since boot, from the "cpuN"
// lines of proc/stat, in ticks of the system's clock (sysconf(_SC_CLK_TCK)):
// the work done on them (user, nice, system, irq and softirq) and, on a
// virtual machine, the time the hypervisor gave to others (steal).
struct cpu_ticks {
    std::int64_t busy = 0;
    std::int64_t steal = 0;
};

// The sums over `cpus`; none when a CPU has no line of eight counts.
std::optional<cpu_ticks> read_cpu_ticks(const std::filesystem::path& root,
                                        const std::vector<int>& cpus);

// The same for the whole host, from the "cpu" line: the sums over all its
// CPUs; none when the line has not eight counts.
std::optional<cpu_ticks> read_host_ticks(const std::filesystem::path& root);

// The value of the first line of `file` that starts with `key` (the key and
// the blanks and separator after it left out); none where no line has it.
std::optional<std::string> value_of(const std::filesystem::path& file, const std::string& key,
                                    char separator);

// The first "model name" of proc/cpuinfo; none where it has none.
std::optional<std::string> cpu_model_of(const std::filesystem::path& root);

// The host as a whole; none where it does not say.
struct host_facts {
    std::optional<std::string> cpu;                // model name
    std::optional<std::int64_t> cpus_online;       // sys/devices/system/cpu/online
    std::optional<std::int64_t> cores_online;      // their (package, core) pairs
    std::optional<std::int64_t> l2_bytes_per_core; // cpu0's level-2 cache
    std::optional<std::int64_t> memory_bytes;      // MemTotal of proc/meminfo
    std::optional<std::string> os;                 // PRETTY_NAME of etc/os-release
    std::optional<std::string> kernel;             // uname's release and machine
};

// The host's facts from the files under `root`; `kernel` comes from uname(2),
// which is this host's whatever `root` is.
host_facts read_host_facts(const std::filesystem::path& root);

// One JSON object: cpu, cpus_online, cores_online, l2_bytes_per_core,
// memory_bytes, os, kernel (null where unknown).
json_object host_facts_json(const host_facts& h);

} // namespace heat2d
