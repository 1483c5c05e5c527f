// The known digests that ship with heat2d-probe: for each case size of the check
// and each job size in a range, every rank's digest as the serial reference
// of the build that made the file computed it, after the size's passes and
// at level 0 (the size NXxNYx0: the initial field, before any pass). A file
// of lines
//
//   # comment
//   NXxNYxPASSES P DIGEST_0 ... DIGEST_{P-1}
//
// with the digests as 16 hex digits; a comment "# made with: ..." names the
// build and math library that made it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "probe/check_cases.hpp"

namespace heat2d {

struct known_digests {
    std::string path;
    std::string made_with;                                 // from its comment, if any
    std::map<std::string, std::vector<std::uint64_t>> job; // "NXxNYxPASSES P" -> digests
    std::int32_t fewest_ranks = 0;                         // the range of P it has, 0 0 if none
    std::int32_t most_ranks = 0;
};

// Where this program's file is: share/heat2d/known-digests beside the
// installed program (found from the program's own path, so that any prefix
// or container works), or the sources' data/known-digests for a program of
// the build tree; nothing when there is none.
std::optional<std::string> known_digests_path();

// The file at `path`; its error (unreadable, a malformed line) instead.
struct known_digests_read {
    std::optional<known_digests> file;
    std::string error;
};
known_digests_read read_known_digests(const std::string& path);

// The digests of a case size's job at p ranks, if the file has them.
const std::vector<std::uint64_t>* find_known(const known_digests& k, const case_size& g,
                                             std::int32_t p);

// One line of the file, without the newline.
std::string known_digests_line(const case_size& g, const std::vector<std::uint64_t>& digests);

// The comment lines that head a file this build makes.
std::string known_digests_header();

} // namespace heat2d
