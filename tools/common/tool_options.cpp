// Command-line options shared by the verification and benchmark tools.
#include "common/tool_options.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace heat2d {

namespace {

// Largest nx whose row count nx + 3 still fits the 32-bit counts.
constexpr std::int64_t max_nx = std::numeric_limits<std::int32_t>::max() - 3;
constexpr std::int64_t max_count = std::numeric_limits<std::int32_t>::max();

// A whole decimal number from 0 to `max`, digits only.
std::optional<std::int64_t> parse_count(const char* text, std::int64_t max) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno == ERANGE || value > max) {
        return std::nullopt;
    }
    return value;
}

// A number of seconds above 0 and up to max_sample_seconds: digits, with
// decimals after a point if any ("30", "0.5"), nothing else.
std::optional<double> parse_seconds(const char* text) {
    const std::string s = text == nullptr ? "" : text;
    const std::size_t point = s.find('.');
    const std::string whole = s.substr(0, point);
    const std::string decimals = point == std::string::npos ? "" : s.substr(point + 1);
    const auto digits = [](const std::string& part) {
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || !digits(whole) || !digits(decimals) ||
        (point != std::string::npos && decimals.empty())) {
        return std::nullopt;
    }
    const double value = std::strtod(s.c_str(), nullptr);
    if (value <= 0.0 || value > max_sample_seconds) {
        return std::nullopt;
    }
    return value;
}

// Whether `flag` is an option of the tool that takes a number.
bool takes_number(const std::string& flag, const option_spec& rules) {
    return flag == "--nx" || flag == "--ny" || flag == "--passes" || flag == "--depth" ||
           flag == "--panel" || (flag == "--warmup" && rules.default_warmup >= 0) ||
           (flag == "--seconds" && rules.accepts_seconds);
}

// Whether `flag`, given without a value, is one of the tool's switches; sets it.
bool set_switch(const std::string& flag, const option_spec& rules, tool_options& out) {
    if (flag == "--help" || flag == "-h") {
        out.help = true;
    } else if (flag == "--version") {
        out.version = true;
    } else if (flag == "--check" && rules.accepts_check) {
        out.check = true;
    } else if (flag == "--json" && (rules.accepts_json || rules.accepts_check)) {
        out.json = true;
    } else if (flag == "--digest" && rules.accepts_digest) {
        out.digest = true;
    } else if (flag == "--per-rank" && rules.accepts_per_rank) {
        out.per_rank = true;
    } else {
        return false;
    }
    return true;
}

// The values a numeric option takes: whole numbers from `least` to `most`.
struct count_range {
    std::int64_t least;
    std::int64_t most;
};

count_range range_of(const std::string& flag, const option_spec& rules) {
    if (flag == "--nx") {
        return {0, max_nx};
    }
    if (flag == "--ny") {
        return {2, max_count};
    }
    if (flag == "--depth") {
        return {1, max_depth};
    }
    if (flag == "--passes") {
        return {rules.min_passes, rules.max_passes};
    }
    return {0, max_count}; // --panel, --warmup
}

// Sets the numeric option `flag` from `value`, or tells what is wrong with it.
std::optional<std::string> set_number(const std::string& flag, const char* value,
                                      const option_spec& rules, tool_options& out) {
    if (flag == "--seconds") {
        out.seconds = parse_seconds(value);
        if (!out.seconds) {
            return "option --seconds needs a number of seconds above 0 and up to " +
                   std::to_string(static_cast<int>(max_sample_seconds)) + ", not '" + value + "'";
        }
        return std::nullopt;
    }
    const count_range range = range_of(flag, rules);
    const std::optional<std::int64_t> n = parse_count(value, range.most);
    if (!n || *n < range.least) {
        return "option " + flag + " needs a whole number from " + std::to_string(range.least) +
               " to " + std::to_string(range.most) + ", not '" + value + "'";
    }
    const auto count = static_cast<std::int32_t>(*n);
    if (flag == "--nx") {
        out.nx = count;
    } else if (flag == "--ny") {
        out.ny = count;
    } else if (flag == "--panel") {
        out.panel = count;
    } else if (flag == "--depth") {
        out.depth = count;
    } else if (flag == "--warmup") {
        out.warmup = count;
    } else {
        out.passes = count;
    }
    return std::nullopt;
}

// What is wrong with the passes as a whole, if anything. A sample of
// --seconds may take up to max_sample_passes.
std::optional<std::string> check_passes(const tool_options& out, bool passes_given) {
    if (out.seconds && passes_given) {
        return "options --passes and --seconds exclude each other: give one";
    }
    const std::int32_t most = out.seconds ? max_sample_passes : out.passes;
    if (most > max_count - out.warmup) {
        return "options --passes and --warmup are too large for 32-bit pass numbers";
    }
    return std::nullopt;
}

// What is wrong with --check and --json together with the rest, if anything.
std::optional<std::string> check_check(const option_spec& rules, const tool_options& out,
                                       bool passes_given) {
    if (!rules.accepts_check) {
        return std::nullopt;
    }
    if (out.json && !out.check) {
        return "option --json goes with --check";
    }
    if (out.check && (out.nx || out.ny || passes_given || out.depth || out.panel)) {
        return "option --check runs cases of its own: it takes no --nx, --ny, --passes, --depth "
               "or --panel";
    }
    return std::nullopt;
}

// A word of the command line as its option: the flag and, for
// "--flag=value", the value after the sign (none otherwise).
struct option_word {
    std::string flag;
    const char* value = nullptr;
};

option_word split_word(const char* word) {
    option_word w{word};
    const std::size_t eq = w.flag.find('=');
    if (w.flag.rfind("--", 0) == 0 && eq != std::string::npos) {
        w.value = word + eq + 1;
        w.flag.resize(eq);
    }
    return w;
}

} // namespace

std::optional<std::string> parse_tool_options(int argc, char** argv, const option_spec& rules,
                                              tool_options& out) {
    out = tool_options{};
    out.passes = rules.default_passes;
    out.warmup = rules.default_warmup < 0 ? 0 : rules.default_warmup;
    bool passes_given = false;
    for (int k = 1; k < argc; ++k) {
        auto [flag, value] = split_word(argv[k]);
        if (value == nullptr && set_switch(flag, rules, out)) {
            continue;
        }
        if (!takes_number(flag, rules)) {
            return "unknown option '" + std::string(argv[k]) + "'";
        }
        if (value == nullptr) {
            if (k + 1 >= argc) {
                return "option " + flag + " needs a value";
            }
            value = argv[++k];
        }
        if (auto error = set_number(flag, value, rules, out)) {
            return error;
        }
        passes_given = passes_given || flag == "--passes";
    }
    // --help and --version answer any command line that reads.
    if (out.help || out.version) {
        return std::nullopt;
    }
    if (auto error = check_check(rules, out, passes_given)) {
        return error;
    }
    return check_passes(out, passes_given);
}

} // namespace heat2d
