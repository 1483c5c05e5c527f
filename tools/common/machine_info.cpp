// The host, CPU, MPI library and build behind a benchmark run, and the
// host's CPU time.
#include "common/machine_info.hpp"

#include <mpi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>

namespace heat2d {

namespace {

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

} // namespace

std::string mpi_library_line() {
    char version[MPI_MAX_LIBRARY_VERSION_STRING] = {};
    int length = 0;
    MPI_Get_library_version(version, &length);
    // Some libraries count the terminating NUL in the length.
    const std::string all(version,
                          strnlen(version, static_cast<std::size_t>(length > 0 ? length : 0)));
    return trim(all.substr(0, all.find('\n')));
}

std::string cpu_model() {
    return cpu_model_of("/").value_or("unknown");
}

host_cpu_times host_cpu_seconds() {
    // "cpu  user nice system idle iowait irq softirq steal ...", in clock
    // ticks. Idle and I/O wait are no process's work; steal is time that the
    // hypervisor gave to other machines, not to this host's processes (a
    // Linux before 2.6.11 has no such field).
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::ifstream stat("/proc/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line);
    std::string name;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    long long steal = 0;
    fields >> name >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
    const double tick = clock_tick_seconds();
    if (!fields || name != "cpu" || !(tick > 0.0)) {
        return {nan, nan};
    }
    const double busy = static_cast<double>(user + nice + system + irq + softirq) * tick;
    return {busy, fields >> steal ? static_cast<double>(steal) * tick : nan};
}

double clock_tick_seconds() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? 1.0 / static_cast<double>(ticks) : std::numeric_limits<double>::quiet_NaN();
}

double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

machine_info collect_machine_info() {
    machine_info info;
    info.host = host_name();
    info.cpu = cpu_model();
    info.cores = sysconf(_SC_NPROCESSORS_ONLN);
    info.mpi_library = mpi_library_line();
    info.build = this_build();
    info.timestamp = utc_timestamp();
    return info;
}

} // namespace heat2d
