// What a program was built from and how: heat2d's version, the commit of the
// sources and whether they differed from it, the build type, the compiler,
// the flags that bear on the bits and the speed, and the kernel path the
// stencil compiled to. --version prints it; records carry it as JSON.
#pragma once

#include <string>
#include <string_view>

#include "common/json_writer.hpp"

namespace heat2d {

struct build_info {
    std::string version;     // the project's version, "1.0.0"
    std::string commit;      // git's short hash, or "unknown"
    std::string tree;        // "clean", "modified" (differed from the commit) or "unknown"
    std::string build_type;  // "Release", ...
    std::string compiler;    // "GNU 12.2.0"
    std::string flags;       // "-O3 -ffp-contract=off -march=native"
    std::string kernel_path; // "avx512", "avx2" or "portable"
};

// This program's build.
build_info this_build();

// Two lines for --version:
//   heat2d-probe 1.0.0 (commit b941b1f, clean tree)
//   build: Release, GNU 12.2.0, -O3 -ffp-contract=off -march=native; kernel path: avx512
std::string version_text(std::string_view program, const build_info& b);

// One JSON object with the fields under their names above.
json_object build_info_json(const build_info& b);

} // namespace heat2d
