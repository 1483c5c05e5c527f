// The host, CPU, MPI library and build behind a benchmark run, and the
// host's CPU time.
#include "common/machine_info.hpp"

#include <mpi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <limits>

namespace heat2d {

namespace {

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The time is broken down as UTC, which the literal Z in the format states. gmtime_r fills the
    // caller's own struct and not a shared one.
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
    // With no newline, find gives npos and substr keeps the whole text.
    return trim(all.substr(0, all.find('\n')));
}

std::string cpu_model() {
    return cpu_model_of("/").value_or("unknown");
}

host_cpu_times host_cpu_seconds() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const auto ticks = read_host_ticks("/");
    const double tick = clock_tick_seconds();
    // Written as a negation so that a NaN tick is caught too; tick <= 0.0 would be false for it.
    if (!ticks || !(tick > 0.0)) {
        return {nan, nan};
    }
    // At 100 ticks a second, 250 ticks are 2.5 seconds.
    return {static_cast<double>(ticks->busy) * tick, static_cast<double>(ticks->steal) * tick};
}

double clock_tick_seconds() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? 1.0 / static_cast<double>(ticks) : std::numeric_limits<double>::quiet_NaN();
}

double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A timeval holds whole seconds and microseconds: 3 and 250000 make 3.25.
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

machine_info collect_machine_info() {
    machine_info info;
    info.host = host_name();
    info.cpu = cpu_model();
    // This counts the online logical CPUs, hardware threads included, unlike cores_online in
    // host_facts, which counts physical cores.
    info.cores = sysconf(_SC_NPROCESSORS_ONLN);
    info.mpi_library = mpi_library_line();
    info.build = this_build();
    info.timestamp = utc_timestamp();
    return info;
}

} // namespace heat2d
