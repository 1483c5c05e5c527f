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

// This process's host, CPU, online cores, MPI library (first line of
// MPI_Get_library_version; MPI must be running), compiler, build kind and the
// current time as ISO 8601 UTC.
machine_info collect_machine_info();

} // namespace heat2d
