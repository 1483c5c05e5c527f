// Command-line options shared by the verification and benchmark tools.
#include "tool_options.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace heat2d {

namespace {

// Largest nx whose row count nx + 3 still fits the 32-bit counts.
constexpr std::int64_t max_nx = std::numeric_limits<std::int32_t>::max() - 3;
// Held in 64 bits, like the limit above, so a parsed number is compared before it is narrowed; the
// casts to 32 bits in the option loop then lose nothing.
constexpr std::int64_t max_count = std::numeric_limits<std::int32_t>::max();

// A whole decimal number from 0 to `max`, digits only.
std::optional<std::int64_t> parse_count(const char* text, std::int64_t max) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    // strtoll alone would skip leading blanks, take a sign and stop quietly at the first other
    // character. This check turns away " 7", "+5", "-1" and "12x", which is why end is not looked
    // at afterwards.
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
    }
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno == ERANGE || value > max) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::string> parse_tool_options(int argc, char** argv, const option_spec& rules,
                                              tool_options& out) {
    // Whatever the caller had in out is dropped; after an error it holds the defaults plus the
    // options read before the bad one.
    out = tool_options{};
    out.passes = rules.default_passes;
    out.warmup = rules.default_warmup < 0 ? 0 : rules.default_warmup;
    const bool takes_warmup = rules.default_warmup >= 0;
    for (int k = 1; k < argc; ++k) {
        std::string flag = argv[k];
        const char* value = nullptr;
        const std::size_t eq = flag.find('=');
        // "--nx=8" has eq = 4: value points at "8" inside argv and flag shrinks to "--nx". "--nx="
        // leaves an empty value, which parse_count rejects.
        if (flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = argv[k] + eq + 1;
            flag.resize(eq);
        }
        if (flag == "--help" || flag == "-h") {
            out.help = true;
            continue;
        }
        if (flag == "--json" && rules.accepts_json && value == nullptr) {
            out.json = true;
            continue;
        }
        // Names are checked before a value is fetched, so an unknown last flag is reported as
        // unknown, not as lacking a value.
        if (flag != "--nx" && flag != "--ny" && flag != "--passes" && flag != "--depth" &&
            flag != "--panel" && !(flag == "--warmup" && takes_warmup)) {
            return "unknown option '" + std::string(argv[k]) + "'";
        }
        if (value == nullptr) {
            if (k + 1 >= argc) {
                return "option " + flag + " needs a value";
            }
            // Takes the next argument whatever it looks like: in "--nx --ny 8" the value is
            // "--ny", which fails the digit check.
            value = argv[++k];
        }
        const std::int64_t max = flag == "--nx"      ? max_nx
                                 : flag == "--depth" ? max_depth
                                                     : max_count;
        const std::optional<std::int64_t> n = parse_count(value, max);
        if (!n) {
            return "option " + flag + " needs a whole number from 0 to " + std::to_string(max) +
                   ", not '" + value + "'";
        }
        if (flag == "--nx") {
            out.nx = static_cast<std::int32_t>(*n);
        } else if (flag == "--ny") {
            if (*n < 2) {
                return "option --ny needs at least 2 columns, not " + std::to_string(*n);
            }
            out.ny = static_cast<std::int32_t>(*n);
        } else if (flag == "--panel") {
            out.panel = static_cast<std::int32_t>(*n);
        } else if (flag == "--depth") {
            if (*n < 1) {
                return "option --depth needs at least 1 pass per group, not 0";
            }
            out.depth = static_cast<std::int32_t>(*n);
        } else if (flag == "--warmup") {
            out.warmup = static_cast<std::int32_t>(*n);
        } else {
            // Only --passes gets here, since the name check above let no other flag through.
            out.passes = static_cast<std::int32_t>(*n);
        }
    }
    return std::nullopt;
}

bool is_launcher_rank_zero() {
    // The first variable that is set decides, and later ones are not consulted.
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) {
            return std::strcmp(value, "0") == 0;
        }
    }
    return true;
}

} // namespace heat2d
