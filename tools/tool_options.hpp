// Command-line options shared by the verification and benchmark tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace heat2d {

struct tool_options {
    std::optional<std::int32_t> nx; // replaces the built-in nx where given
    std::optional<std::int32_t> ny; // replaces the built-in ny where given
    std::int32_t passes = 0;
    std::int32_t warmup = 0; // untimed passes first, where the tool takes --warmup
    // Passes per group (1: plain passes) in place of the depth heat2d picks
    // for the block; 1 to max_depth.
    std::optional<std::int32_t> depth;
    // Columns per panel of a group's sweep (0: whole rows) in place of
    // heat2d's choice.
    std::optional<std::int32_t> panel;
    bool json = false;
    bool help = false;
};

inline constexpr std::int32_t max_depth = 64;

struct option_spec {
    std::int32_t default_passes;
    bool accepts_json;
    std::int32_t default_warmup = -1; // below 0: the tool takes no --warmup
};

// Parses argv[1..argc-1]. Returns an error text (without the usage line) for an
// unknown flag, a missing, non-numeric, negative or out-of-range value, or
// ny < 2; nothing on success.
std::optional<std::string> parse_tool_options(int argc, char** argv, const option_spec& rules,
                                              tool_options& out);

// True on the process that should speak for the job before MPI is running:
// the launcher's rank 0, or a process started without a launcher.
bool is_launcher_rank_zero();

} // namespace heat2d
