// The machine and build behind a heat2d-bench run, so that results from
// different hosts can be told apart, and the host's CPU time, from which the
// bench tells how much other work took of the cores.
#pragma once

#include <cstdint>
#include <string>

#include "common/build_info.hpp"
#include "common/host_facts.hpp"
#include "common/text.hpp"

namespace heat2d {

// Where and with what the run was made; every field comes from rank 0.
struct machine_info {
    std::string host;
    std::string cpu;
    std::int64_t cores = 0;
    std::string mpi_library;
    build_info build;
    std::string timestamp;
};

// The first line of MPI_Get_library_version (MPI must be running).
std::string mpi_library_line();

// The first "model name" of /proc/cpuinfo, or "unknown".
std::string cpu_model();

// The CPU time of this host so far, over all its cores, from the "cpu" line
// of /proc/stat, in seconds: what its processes took (user, nice, system and
// interrupt time) and what the host under a virtual machine took from it for
// other work (steal time: the virtual cores wanted to run and were not let).
// NaN for a figure that /proc/stat does not give.
struct host_cpu_times {
    double busy;
    double steal;
};
host_cpu_times host_cpu_seconds();

// The unit in which /proc/stat counts: one tick of the system's clock, in
// seconds (1 / sysconf(_SC_CLK_TCK)).
double clock_tick_seconds();

// The user and system time that this process (all its threads) has taken
// so far, in seconds.
double own_cpu_seconds();

// This process's host, CPU, online cores, MPI library (first line of
// MPI_Get_library_version; MPI must be running), build and the current time
// as ISO 8601 UTC.
machine_info collect_machine_info();

} // namespace heat2d
