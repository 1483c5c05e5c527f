// The known digests that ship with heat2d-probe.
#include "probe/known_digests.hpp"

#include <gnu/libc-version.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_config.hpp"
#include "common/build_info.hpp"
#include "common/digest.hpp"
#include "reference_build.hpp"

namespace heat2d {

namespace {

namespace fs = std::filesystem;

// The header writer and the reader share this prefix; they must keep doing so for made_with to be
// read back.
constexpr const char* made_with_prefix = "# made with: ";

std::optional<fs::path> own_directory() {
    std::error_code error;
    // On Linux this link names the running executable, whatever the working directory or the
    // command typed. The error_code form reports failure without throwing.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return exe.parent_path();
}

// Whether `dir` is `top` or lies below it.
bool within(const fs::path& dir, const fs::path& top) {
    // Paths are compared by component, not by character: /a/build/bin is within /a/build, but
    // /a/build2 is not. The comparison goes by the names alone and resolves no links.
    const auto [end, unused] = std::mismatch(top.begin(), top.end(), dir.begin(), dir.end());
    return end == top.end();
}

// This must give the same form that read_line stores, size, one space, P, or find_known finds
// nothing.
std::string job_key(const case_size& g, std::int32_t p) {
    return size_key(g) + " " + std::to_string(p);
}

// A 16-digit lower-case hex digest.
std::optional<std::uint64_t> parse_digest(const std::string& word) {
    // The form is checked before std::stoull, which would also take a sign, leading blanks or a 0x
    // prefix and throws on text it cannot convert. Sixteen hex digits fill 64 bits exactly, so the
    // value cannot overflow.
    if (word.size() != 16 || word.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(word, nullptr, 16);
}

// One data line into k; false when it is malformed.
bool read_line(const std::string& line, known_digests& k) {
    std::istringstream words(line);
    std::string size;
    std::int32_t p = 0;
    if (!(words >> size >> p) || p < 1) {
        return false;
    }
    std::vector<std::uint64_t> digests;
    std::string word;
    while (words >> word) {
        const auto d = parse_digest(word);
        if (!d) {
            return false;
        }
        digests.push_back(*d);
    }
    // One digest per rank is required because the comparison in differing indexes this list by
    // rank, up to P - 1.
    if (digests.size() != static_cast<std::size_t>(p)) {
        return false;
    }
    k.job[size + " " + std::to_string(p)] = digests;
    // 0 stands for no line read yet; a plain minimum would stay at 0 for good.
    k.fewest_ranks = k.fewest_ranks == 0 ? p : std::min(k.fewest_ranks, p);
    k.most_ranks = std::max(k.most_ranks, p);
    return true;
}

} // namespace

std::optional<std::string> known_digests_path() {
    const std::optional<fs::path> dir = own_directory();
    if (!dir) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path installed = *dir / HEAT2D_DATA_FROM_BINARIES / "known-digests";
    if (fs::is_regular_file(installed, error)) {
        return installed.lexically_normal().string();
    }
    const fs::path sources = fs::path(HEAT2D_SOURCE_DIR) / "data" / "known-digests";
    // The sources' file is a fallback for programs run from inside the build tree, so a copy
    // elsewhere does not pick it up.
    if (within(*dir, HEAT2D_BINARY_DIR) && fs::is_regular_file(sources, error)) {
        return sources.string();
    }
    return std::nullopt;
}

known_digests_read read_known_digests(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return {std::nullopt, "cannot read " + path};
    }
    known_digests k;
    k.path = path;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // This test comes before the one for '#', since the prefix itself starts with that sign.
        // If several such lines occur, the last one counts.
        if (line.rfind(made_with_prefix, 0) == 0) {
            k.made_with = line.substr(std::string(made_with_prefix).size());
        } else if (!line.empty() && line[0] != '#' && !read_line(line, k)) {
            // A single malformed line rejects the whole file. The number starts at 1 and counts
            // comments and blank lines too, so it is the line an editor shows.
            return {std::nullopt, path + ":" + std::to_string(number) + ": not 'GRID P DIGESTS'"};
        }
    }
    return {k, ""};
}

const std::vector<std::uint64_t>* find_known(const known_digests& k, const case_size& g,
                                             std::int32_t p) {
    const auto it = k.job.find(job_key(g, p));
    // The pointer refers into k and is valid only while k and this entry exist.
    return it == k.job.end() ? nullptr : &it->second;
}

std::string known_digests_line(const case_size& g, const std::vector<std::uint64_t>& digests) {
    // P is taken from the number of digests, so the line passes read_line's count check.
    std::string line = job_key(g, static_cast<std::int32_t>(digests.size()));
    for (const std::uint64_t d : digests) {
        line += ' ';
        line += hex_digest(d);
    }
    return line;
}

std::string known_digests_header() {
    const build_info b = this_build();
    return std::string("# Known digests of heat2d-probe --check: for each of its grids, "
                       "NXxNYxPASSES, and\n"
                       "# job size P, the digest of every rank's field, rank 0 first; and for "
                       "NXxNYx0 the\n"
                       "# same grid's initial field (level 0, before any pass), which tells "
                       "where a\n"
                       "# difference starts: in the sine and cosine of the initial field, or "
                       "in the\n"
                       "# passes. Made by heat2d-known-digests (tools/known-digests/) from "
                       "the\n"
                       "# serial reference.\n") +
           made_with_prefix + "heat2d " + b.version + ", " + reference::build_compiler +
           ", glibc " + gnu_get_libc_version() + " (sin and cos of the initial field)\n";
}

} // namespace heat2d
