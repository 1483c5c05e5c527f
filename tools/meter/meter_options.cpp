// rank-meter's command line.
#include "meter_options.hpp"

#include <algorithm>
#include <cctype>

#include "common/build_info.hpp"

namespace heat2d::meter {

// Turns the argument list into one of four outcomes: a program to run with its options, a text to
// print, a request for the place facts, or an error message. Nothing is printed or run here; the
// caller acts on the variant it gets back. One index walks the arguments from the left, and the
// option helper moves it on when a value stands in an argument of its own. The walk ends at the
// first word that is no option, so what follows goes to the program untouched, dashes included.
const char* const meter_usage =
    "usage: rank-meter [--sha256 HEX] [--label WORD] [--help] [--version] -- PROGRAM [ARGS...]\n"
    "       rank-meter --facts";

namespace {

const char* const help_text =
    "Runs PROGRAM, one rank of a job, as its child; once it has ended, prints one line of\n"
    "facts about the rank on standard error, \"heat2d-rank-facts: {JSON}\": where it was\n"
    "bound, its CPU time, the other work on its cores, its host. Ends as PROGRAM did, with\n"
    "its exit status or of the same signal; passes on the signals that end or stop a job.\n"
    "  --sha256 HEX  run PROGRAM only if its SHA-256 is HEX, else refuse: run nothing, exit 126\n"
    "  --label WORD  the facts line's \"label\" (what the run was: check, estimate, job)\n"
    "  --facts       alone: print on standard output the facts of this process's place (its\n"
    "                CPUs, the cores behind them, its CPU quota, its host) and end, running\n"
    "                nothing\n"
    "  --help        this text\n"
    "  --version     heat2d's version, the commit and the build of this program\n"
    "heat2d-run starts every rank's program through it; docs/rank-meter.md has the facts.\n";

// Upper-case digits pass too; the parser lowers them afterwards. The lambda takes unsigned char
// because isxdigit is undefined for negative char values.
bool is_hex_digest(const std::string& s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// The test for empty is needed because all_of is true of an empty range.
bool is_word(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The value of option `name` at args[k], "--name VALUE" or "--name=VALUE"
// (k moves past it); none where args[k] is not that option.
std::optional<std::string> value_of(const std::vector<std::string>& args, std::size_t& k,
                                    const std::string& name, std::string& missing) {
    // rfind from position 0 can match only at the start, so this is a prefix test. "--label="
    // yields an empty value, which the caller's own check then refuses.
    if (args[k].rfind(name + "=", 0) == 0) {
        return args[k].substr(name.size() + 1);
    }
    if (args[k] != name) {
        return std::nullopt;
    }
    // Both this and "not that option" return none; `missing` is what lets the caller tell them
    // apart.
    if (k + 1 == args.size()) {
        missing = name;
        return std::nullopt;
    }
    // Leaves k on the value, and the caller's loop then steps past it: with "--label job -- a", k
    // goes from 0 to 1 here and to 2 in the loop.
    return args[++k];
}

} // namespace

meter_command parse_meter_command(const std::vector<std::string>& args) {
    meter_options o;
    std::size_t k = 0;
    for (; k < args.size(); ++k) {
        const std::string& a = args[k];
        std::string missing;
        if (a == "--") {
            // The break skips the loop's own increment, so k is moved past "--" here.
            ++k;
            break;
        }
        if (a == "--help" || a == "-h") {
            return meter_text{std::string(meter_usage) + "\n" + help_text};
        }
        if (a == "--version") {
            return meter_text{version_text("rank-meter", this_build())};
        }
        if (a == "--facts") {
            if (args.size() != 1) {
                return meter_error{"--facts takes no other option and no PROGRAM"};
            }
            return meter_place{};
        }
        if (const auto hex = value_of(args, k, "--sha256", missing)) {
            if (!is_hex_digest(*hex)) {
                return meter_error{"--sha256 takes 64 hex digits, not '" + *hex + "'"};
            }
            // The digest is later compared as a plain string with one that hex_digest wrote in
            // lower case.
            o.sha256 = lower(*hex);
        } else if (const auto word = value_of(args, k, "--label", missing)) {
            if (!is_word(*word)) {
                return meter_error{"--label takes a word (letters, digits, '.', '_', '-'), not '" +
                                   *word + "'"};
            }
            o.label = *word;
        } else if (!missing.empty()) {
            return meter_error{missing + " needs a value"};
        } else if (a.rfind("-", 0) == 0) {
            return meter_error{"no option '" + a + "'"};
        } else {
            break; // PROGRAM, without "--" before it
        }
    }
    // Catches an empty command line, options with nothing after them, a final "--" and an empty
    // program name, so command.front() exists and is not empty.
    if (k >= args.size() || args[k].empty()) {
        return meter_error{"no PROGRAM to run"};
    }
    o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(k), args.end());
    return o;
}

} // namespace heat2d::meter
