// Command-line options shared by the verification and benchmark tools.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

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
    // Timed passes, in whole groups, for about this many seconds, in place
    // of a count of passes (the bench's --seconds).
    std::optional<double> seconds;
    bool json = false;
    bool digest = false;
    bool per_rank = false;
    // The probe's pre-run check in place of a grid of the command line's.
    bool check = false;
    bool help = false;
    bool version = false;
};

inline constexpr std::int32_t max_depth = 64;

// The most timed passes that --seconds may ask for, and --passes in a tool
// that times each pass, and the longest sample. The bench keeps every pass's
// clock readings and times on every rank until the sample's median and trim
// are taken, about 100 bytes a pass: 20 MB a rank at this cap, where
// an uncapped count could take more memory than the node has. 200,000 passes
// are more than an hour of the built-in grid at 15 ranks on the development
// VM (docs/records/estimate-runs.jsonl), far more than an estimate needs, and a
// fraction of a second on a tiny grid.
inline constexpr std::int32_t max_sample_passes = 200000;
inline constexpr double max_sample_seconds = 3600.0;

// What a tool takes beyond the options every tool has (--nx, --ny, --passes,
// --depth, --panel, --help, --version).
struct option_spec {
    std::int32_t default_passes;
    bool accepts_json = false;
    // --check, which runs cases of its own: no grid, passes or groups given,
    // and --json only with it.
    bool accepts_check = false;
    bool accepts_digest = false;
    bool accepts_per_rank = false;
    bool accepts_seconds = false;
    std::int32_t default_warmup = -1; // below 0: the tool takes no --warmup
    std::int32_t min_passes = 0;
    std::int32_t max_passes = std::numeric_limits<std::int32_t>::max();
};

// Parses argv[1..argc-1]. Returns an error text (without the usage line) for an
// unknown flag, a missing or non-numeric value, one out of its option's range
// (the text names the range: ny from 2, depth from 1 to max_depth, passes
// from the tool's least to its most), passes whose numbers after the warm-up
// pass 32 bits, both --passes and --seconds, or --check with a grid, passes
// or groups (or the probe's --json without it); nothing on success.
std::optional<std::string> parse_tool_options(int argc, char** argv, const option_spec& rules,
                                              tool_options& out);

} // namespace heat2d
