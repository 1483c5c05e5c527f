// The host, CPU, MPI library and build behind a benchmark run.
#include "machine_info.hpp"

#include <mpi.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>

namespace heat2d {

namespace {

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return "";
    }
    const auto end = s.find_last_not_of(" \t\r\n");
    // `end` is the index of the last character kept, hence the + 1: for " ab " begin is 1, end is
    // 2 and the length 2.
    return s.substr(begin, end - begin + 1);
}

std::string host_name() {
    char name[256] = {};
    // A name cut to fit may come back without its NUL; the last byte, kept out of the call, stays
    // zero and ends the text.
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

std::string mpi_library_line() {
    char version[MPI_MAX_LIBRARY_VERSION_STRING] = {};
    int length = 0;
    MPI_Get_library_version(version, &length);
    // Some libraries count the terminating NUL in the length.
    const std::string all(version,
                          strnlen(version, static_cast<std::size_t>(length > 0 ? length : 0)));
    // With no line end, find gives npos and substr takes the whole text.
    return trim(all.substr(0, all.find('\n')));
}

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

} // namespace

// Settled when this file is compiled, by the flags it gets, so it tells nothing about the CPU that
// the program runs on.
const char* build_kind() noexcept {
#if defined(__AVX2__) || defined(__AVX512F__)
    return "native";
#else
    return "portable";
#endif
}

std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // rfind from position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                return trim(line.substr(colon + 1));
            }
        }
    }
    // Also reached when the file cannot be opened, as the first getline then fails.
    return "unknown";
}

machine_info collect_machine_info() {
    machine_info info;
    info.host = host_name();
    info.cpu = cpu_model();
    info.cores = sysconf(_SC_NPROCESSORS_ONLN);
    info.mpi_library = mpi_library_line();
    info.compiler = __VERSION__;
    info.build = build_kind();
    info.timestamp = utc_timestamp();
    return info;
}

} // namespace heat2d
