// What a process can tell of its host and of its place there.
#include "common/host_facts.hpp"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "common/cgroup.hpp"
#include "common/cpu_list.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace heat2d {

namespace {

namespace fs = std::filesystem;

// The part after root has no leading slash, because an absolute path there would discard root. CPU
// 3 under "/" is /sys/devices/system/cpu/cpu3.
fs::path cpu_dir(const fs::path& root, int cpu) {
    return root / "sys/devices/system/cpu" / ("cpu" + std::to_string(cpu));
}

// The first line of a file, trimmed; none where it cannot be read.
std::optional<std::string> first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    return trim(line);
}

// A file that holds one whole number.
std::optional<std::int64_t> number_in(const fs::path& file) {
    std::ifstream in(file);
    long long value = 0;
    // A missing file and one that does not start with a number both end here. Text after the
    // number is ignored, and a negative number is accepted, which group_quota relies on for a v1
    // quota of -1.
    if (!(in >> value)) {
        return std::nullopt;
    }
    return value;
}

// os-release's values may be quoted: PRETTY_NAME="Debian GNU/Linux 12 (bookworm)".
std::string unquoted(const std::string& value) {
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// A cache size as sysfs writes it, "512K", in bytes.
std::optional<std::int64_t> size_bytes(const std::string& text) {
    std::istringstream in(text);
    long long n = 0;
    std::string unit;
    if (!(in >> n) || n < 0) {
        return std::nullopt;
    }
    in >> unit;
    // An unknown unit gets scale 0, which the next line turns into no value instead of a wrong
    // size. "512K" gives 512 * 1024 = 524288.
    const std::int64_t scale = unit.empty() ? 1 : unit == "K" ? 1024 : unit == "M" ? 1 << 20 : 0;
    return scale == 0 ? std::nullopt : std::optional<std::int64_t>(n * scale);
}

// Goes through index0, index1 and so on until a directory is missing, and takes the first whose
// level is 2. A level that cannot be read compares unequal to 2 and is passed over.
std::optional<std::int64_t> l2_bytes(const fs::path& root) {
    const fs::path cache = cpu_dir(root, 0) / "cache";
    for (int index = 0; fs::is_directory(cache / ("index" + std::to_string(index))); ++index) {
        const fs::path dir = cache / ("index" + std::to_string(index));
        if (number_in(dir / "level") == 2) {
            const auto size = first_line(dir / "size");
            return size ? size_bytes(*size) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The online CPUs' distinct (physical_package_id, core_id) pairs; a CPU
// without them counts as a core of its own.
std::optional<std::int64_t> cores_online(const fs::path& root, const std::vector<int>& online) {
    if (online.empty()) {
        return std::nullopt;
    }
    // Hardware threads of one core share a pair, so the set counts them once. The package is part
    // of the key because core numbers can repeat from one package to the next. CPUs without a pair
    // get packages -1, -2 and so on by their number, which keeps them apart.
    std::set<std::pair<std::int64_t, std::int64_t>> cores;
    for (const int cpu : online) {
        const fs::path topology = cpu_dir(root, cpu) / "topology";
        const auto package = number_in(topology / "physical_package_id");
        const auto core = number_in(topology / "core_id");
        // A CPU of its own: a package number no real one has.
        cores.insert(package && core ? std::pair{*package, *core}
                                     : std::pair<std::int64_t, std::int64_t>{-1 - cpu, 0});
    }
    return static_cast<std::int64_t>(cores.size());
}

std::optional<std::string> kernel_name() {
    utsname u{};
    if (uname(&u) != 0) {
        return std::nullopt;
    }
    return std::string(u.release) + " " + u.machine;
}

// Adds the counts after a "cpu" or "cpuN" of proc/stat, "user nice system
// idle iowait irq softirq steal ...", to `sum`: idle and I/O wait are no
// process's work. False for a line of fewer than eight counts.
bool add_ticks(std::istringstream& fields, cpu_ticks& sum) {
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    long long steal = 0;
    if (!(fields >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal)) {
        return false;
    }
    // Nothing is added until all eight counts have been read, so a short line leaves the sum
    // unchanged. Steal is kept out of busy, since it is time this system did not get.
    sum.busy += user + nice + system + irq + softirq;
    sum.steal += steal;
    return true;
}

// The quota of one group in cores, none where it has none: v2's cpu.max,
// "max 100000" or "150000 100000", or v1's pair of files.
std::optional<double> group_quota(const fs::path& dir, bool v1) {
    double quota = 0.0;
    double period = 0.0;
    if (v1) {
        // An unlimited v1 group holds -1 here; it is read like any number and turned into no quota
        // by the test at the end.
        const auto q = number_in(dir / "cpu.cfs_quota_us");
        const auto p = number_in(dir / "cpu.cfs_period_us");
        if (!q || !p) {
            return std::nullopt;
        }
        quota = static_cast<double>(*q);
        period = static_cast<double>(*p);
    } else {
        std::ifstream in(dir / "cpu.max");
        if (!(in >> quota >> period)) { // "max" reads as no number
            return std::nullopt;
        }
    }
    // "150000 100000" gives 1.5 cores. The test on the period also prevents a division by zero.
    return quota > 0.0 && period > 0.0 ? std::optional<double>(quota / period) : std::nullopt;
}

} // namespace

// The key is matched as a prefix, and the separator must then be the first character after any
// blanks. With key "model", the line "model name : X" leaves "name : X" and is passed over. Later
// separators stay in the value.
std::optional<std::string> value_of(const fs::path& file, const std::string& key, char separator) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) {
            continue;
        }
        const std::string rest = trim(line.substr(key.size()));
        if (!rest.empty() && rest.front() == separator) {
            return trim(rest.substr(1));
        }
    }
    return std::nullopt;
}

std::string host_name() {
    // The array starts as zeros and its last byte is not offered to gethostname, so the name is
    // terminated even if it was cut short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

std::vector<int> affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // A failed call gives an empty list, which callers cannot tell from an empty set.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return cpus;
    }
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            cpus.push_back(c);
        }
    }
    return cpus;
}

std::vector<std::string> cores_of(const fs::path& root, const std::vector<int>& cpus) {
    // The cores are kept as numbers until they are sorted, because as text "10" would come before
    // "2". Each CPU contributes its whole core, so two threads of one core give equal lists, and
    // unique can drop the second.
    std::vector<std::vector<int>> cores;
    for (const int cpu : cpus) {
        const auto line = first_line(cpu_dir(root, cpu) / "topology/thread_siblings_list");
        auto siblings = line ? parse_cpu_list(*line) : std::nullopt;
        // An unreadable, malformed or empty siblings file leaves the CPU as a core of its own.
        if (!siblings || siblings->empty()) {
            siblings = std::vector<int>{cpu};
        }
        cores.push_back(*siblings);
    }
    std::sort(cores.begin(), cores.end());
    cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
    std::vector<std::string> lists;
    for (const std::vector<int>& core : cores) {
        lists.push_back(format_cpu_list(core));
    }
    return lists;
}

std::optional<double> cpu_quota_cores(const fs::path& root) {
    const fs::path mount = root / "sys/fs/cgroup";
    // v1 mounts the controller as "cpu,cpuacct", with "cpu" a link to it.
    std::optional<fs::path> v1_mount;
    const auto v1 = cgroup_of(root, "cpu");
    // The first of the two names that is a directory is taken. Without a v1 line for "cpu" neither
    // is, whatever directories exist.
    for (const fs::path& dir : {mount / "cpu", mount / (v1 ? v1->controllers : "cpu")}) {
        if (v1 && !v1_mount && fs::is_directory(dir)) {
            v1_mount = dir;
        }
    }
    std::vector<fs::path> groups;
    // The v2 hierarchy is asked only when no v1 mount was found, so the quotas compared below all
    // come from one hierarchy.
    if (v1_mount) {
        groups = cgroup_chain(*v1_mount, v1->path);
    } else if (const auto v2 = cgroup_of(root, "")) {
        groups = cgroup_chain(mount, v2->path);
    }
    // A group is also bound by the limits of the groups above it, so the smallest holds: 4 cores
    // at the top and 1.5 further down give 1.5. Groups without a quota are skipped.
    std::optional<double> least;
    for (const fs::path& dir : groups) {
        const auto quota = group_quota(dir, v1_mount.has_value());
        if (quota && (!least || *quota < *least)) {
            least = quota;
        }
    }
    return least;
}

std::optional<cpu_ticks> read_cpu_ticks(const fs::path& root, const std::vector<int>& cpus) {
    // The set drops duplicates, so no CPU is counted twice, and CPUs leave it as their lines are
    // found. Reading stops once it is empty; an empty request therefore gives zero sums, not none.
    std::set<int> wanted(cpus.begin(), cpus.end());
    cpu_ticks sum;
    std::ifstream in(root / "proc/stat");
    std::string line;
    while (std::getline(in, line) && !wanted.empty()) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        int cpu = -1;
        // The min keeps the pointer inside names shorter than three characters. The total line
        // "cpu" has no digits after it, so from_chars fails and the line is skipped.
        const char* digits = name.data() + std::min<std::size_t>(3, name.size());
        const auto [end, error] = std::from_chars(digits, name.data() + name.size(), cpu);
        // The erase must come last: it runs only for a well-formed "cpuN", and its result tells
        // whether that CPU was asked for and not yet counted.
        if (name.rfind("cpu", 0) != 0 || error != std::errc{} || end != name.data() + name.size() ||
            wanted.erase(cpu) == 0) {
            continue;
        }
        if (!add_ticks(fields, sum)) {
            return std::nullopt;
        }
    }
    // CPUs left over had no line; a sum without them would pass for the full figure, so there is
    // none.
    return wanted.empty() ? std::optional<cpu_ticks>(sum) : std::nullopt;
}

std::optional<cpu_ticks> read_host_ticks(const fs::path& root) {
    std::ifstream in(root / "proc/stat");
    std::string line;
    // Only the first line is looked at, where Linux puts the total over all CPUs.
    std::getline(in, line);
    std::istringstream fields(line);
    std::string name;
    cpu_ticks sum;
    if (!(fields >> name) || name != "cpu" || !add_ticks(fields, sum)) {
        return std::nullopt;
    }
    return sum;
}

std::optional<std::string> cpu_model_of(const fs::path& root) {
    return value_of(root / "proc/cpuinfo", "model name", ':');
}

host_facts read_host_facts(const fs::path& root) {
    host_facts h;
    h.cpu = cpu_model_of(root);
    const auto online_line = first_line(root / "sys/devices/system/cpu/online");
    const auto online = online_line ? parse_cpu_list(*online_line) : std::nullopt;
    // An empty or unreadable list leaves both counts unset, so they are reported as unknown and
    // not as 0.
    if (online && !online->empty()) {
        h.cpus_online = static_cast<std::int64_t>(online->size());
        h.cores_online = cores_online(root, *online);
    }
    h.l2_bytes_per_core = l2_bytes(root);
    if (const auto kb = value_of(root / "proc/meminfo", "MemTotal", ':')) {
        // "24000000 kB"
        std::istringstream words(*kb);
        long long n = 0;
        if (words >> n) {
            // The kernel's "kB" is 1024 bytes: 24000000 kB gives 24576000000.
            h.memory_bytes = n * 1024;
        }
    }
    auto os = value_of(root / "etc/os-release", "PRETTY_NAME", '=');
    // The second place is tried both when the first file is missing and when it lacks the key.
    if (!os) {
        os = value_of(root / "usr/lib/os-release", "PRETTY_NAME", '=');
    }
    h.os = os ? std::optional<std::string>(unquoted(*os)) : std::nullopt;
    h.kernel = kernel_name();
    return h;
}

// An unset fact goes through json_value's constructor for optionals and is written as null, so
// every key is present in each record.
json_object host_facts_json(const host_facts& h) {
    return json_object()
        .add("cpu", h.cpu)
        .add("cpus_online", h.cpus_online)
        .add("cores_online", h.cores_online)
        .add("l2_bytes_per_core", h.l2_bytes_per_core)
        .add("memory_bytes", h.memory_bytes)
        .add("os", h.os)
        .add("kernel", h.kernel);
}

} // namespace heat2d
