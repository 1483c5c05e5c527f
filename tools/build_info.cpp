// What a program was built from and how.
#include "build_info.hpp"

#include "build_config.hpp"
#include "json_text.hpp"
#include "source_commit.hpp"
#include "stepping/simd.hpp"

namespace heat2d {

namespace {

// The tests build variants of a program with other instruction-set flags and
// name them here; the programs themselves have the build's own.
#ifndef HEAT2D_ARCH_FLAGS
#define HEAT2D_ARCH_FLAGS HEAT2D_NATIVE_ARCH_FLAGS
#endif

// The stencil's path, from the vector width simd.hpp compiled to in this
// program (its flags are those of the kernel's own sources).
constexpr const char* kernel_path() noexcept {
    if constexpr (simd::width == 8) {
        return "avx512";
    } else if constexpr (simd::width == 4) {
        return "avx2";
    } else {
        return "portable";
    }
}

std::string joined_flags() {
    const std::string common = HEAT2D_COMMON_FLAGS;
    const std::string arch = HEAT2D_ARCH_FLAGS;
    if (common.empty() || arch.empty()) {
        return common + arch;
    }
    return common + " " + arch;
}

} // namespace

build_info this_build() {
    return build_info{.version = HEAT2D_VERSION,
                      .commit = HEAT2D_SOURCE_COMMIT,
                      .tree = HEAT2D_SOURCE_TREE,
                      .build_type = HEAT2D_BUILD_TYPE,
                      .compiler = HEAT2D_COMPILER,
                      .flags = joined_flags(),
                      .kernel_path = kernel_path()};
}

std::string version_text(std::string_view program, const build_info& b) {
    const std::string source = b.commit == "unknown" ? "commit unknown"
                               : b.tree == "unknown"
                                   ? "commit " + b.commit
                                   : "commit " + b.commit + ", " + b.tree + " tree";
    return std::string(program) + " " + b.version + " (" + source + ")\nbuild: " + b.build_type +
           ", " + b.compiler + ", " + b.flags + "; kernel path: " + b.kernel_path + "\n";
}

std::string build_info_json(const build_info& b) {
    return "{\"version\": " + json_string(b.version) + ", \"commit\": " + json_string(b.commit) +
           ", \"tree\": " + json_string(b.tree) + ", \"build_type\": " + json_string(b.build_type) +
           ", \"compiler\": " + json_string(b.compiler) + ", \"flags\": " + json_string(b.flags) +
           ", \"kernel_path\": " + json_string(b.kernel_path) + "}";
}

} // namespace heat2d
