// rank-meter's command line:
//   rank-meter [--sha256 HEX] [--label WORD] -- PROGRAM [ARGS...]
//   rank-meter --facts
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace heat2d::meter {

// What to run and how to tell of it.
struct meter_options {
    std::optional<std::string> sha256; // the pinned digest, lower-case hex
    std::optional<std::string> label;  // the facts line's "label"
    std::vector<std::string> command;  // PROGRAM as given, then its arguments
};

// --help and --version: print the text and end.
struct meter_text {
    std::string text;
};

// --facts: print this process's place (its CPUs, the cores behind them, its
// CPU quota, its host) and end, running nothing.
struct meter_place {};

// A command line that is wrong: the message to print, status 2.
struct meter_error {
    std::string message;
};

using meter_command = std::variant<meter_options, meter_text, meter_place, meter_error>;

meter_command parse_meter_command(const std::vector<std::string>& args);

// The usage line, for error messages.
extern const char* const meter_usage;

} // namespace heat2d::meter
