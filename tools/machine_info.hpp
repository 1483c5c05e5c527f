// The description of the machine and build that heat2d-bench prints with its
// figures, so that results from different hosts can be told apart.
#pragma once

#include <string>

#include "bench_figures.hpp"

namespace heat2d {

// "native" when the compiler was allowed instructions beyond the x86-64
// baseline that the stencil can use (AVX2 or AVX-512), else "portable".
const char* build_kind() noexcept;

// The first "model name" of /proc/cpuinfo, or "unknown".
std::string cpu_model();

// The CPU time that every process of this host has taken so far (user,
// nice, system and interrupt time of /proc/stat, over all cores), in
// seconds; NaN where the host does not say.
double host_busy_cpu_seconds();

// The user and system time that this process (all its threads) has taken
// so far, in seconds.
double own_cpu_seconds();

// This process's host, CPU, online cores, MPI library (first line of
// MPI_Get_library_version; MPI must be running), compiler, build kind and the
// current time as ISO 8601 UTC.
machine_info collect_machine_info();

} // namespace heat2d
