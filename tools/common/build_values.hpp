// What this program was built from and how, as constants of its compilation:
// build_info (build_info.cpp) and the build stamp (build_stamp.cpp) take
// them from here, so that the two always say the same. The values follow
// the flags of the source that includes the header (the kernel path is the
// one simd.hpp compiles to under them), so only a program's own sources,
// compiled with the program's flags, include it; its names are local to
// each of those sources for that reason.
#pragma once

#include <string_view>

#include "build_config.hpp"
#include "source_commit.hpp"
#include "stepping/simd.hpp"

// The tests build variants of a program with other instruction-set flags and
// name them here; the programs themselves have the build's own.
#ifndef HEAT2D_ARCH_FLAGS
#define HEAT2D_ARCH_FLAGS HEAT2D_NATIVE_ARCH_FLAGS
#endif

namespace heat2d {
namespace {
namespace build_values {

inline constexpr std::string_view version = HEAT2D_VERSION;
inline constexpr std::string_view commit = HEAT2D_SOURCE_COMMIT;
inline constexpr std::string_view tree = HEAT2D_SOURCE_TREE;
inline constexpr std::string_view build_type = HEAT2D_BUILD_TYPE;
inline constexpr std::string_view compiler = HEAT2D_COMPILER;

// The flags are the common ones, then the instruction set's, with a blank
// between them where there are both.
inline constexpr std::string_view common_flags = HEAT2D_COMMON_FLAGS;
inline constexpr std::string_view arch_flags = HEAT2D_ARCH_FLAGS;
inline constexpr std::string_view flags_separator =
    common_flags.empty() || arch_flags.empty() ? "" : " ";

// The stencil's path, from the vector width simd.hpp compiled to.
inline constexpr std::string_view kernel_path = simd::width == 8   ? "avx512"
                                                : simd::width == 4 ? "avx2"
                                                                   : "portable";

} // namespace build_values
} // namespace
} // namespace heat2d
