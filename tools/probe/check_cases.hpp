// The cases of heat2d-probe --check: small case sizes whose passes take every
// path a run's bits depend on, in seconds. Their digests do not depend on how
// the passes are grouped, only on the size, the passes and the ranks, so cases
// that share a case size share its reference and its known digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "groups/group_shape.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

struct case_size {
    std::int32_t nx;     // rows per rank minus one
    std::int32_t ny;     // columns
    std::int32_t passes; // passes 1 to passes
};

// "NXxNYxPASSES", the case size's name in the known digests.
std::string size_key(const case_size& g);

// The case size at level 0, before any pass: its initial field ("NXxNYx0").
case_size initial_size(const case_size& g);

// Groups forced on a case: passes per group and columns per panel (0: whole
// rows).
struct forced_groups {
    std::int32_t depth;
    std::int32_t panel;
};

struct check_case {
    std::string_view name;
    case_size size;
    // Where not given: the groups heat2d itself takes for the full run at
    // the job's size on this node.
    std::optional<forced_groups> groups;
};

// The table of cases, in the order they run.
const std::vector<check_case>& check_cases();

// Its distinct case sizes, in the order the cases first use them.
std::vector<case_size> check_sizes();

// The case sizes of the known digests: each check size's level 0 and the
// size itself, in that order, each once.
std::vector<case_size> known_sizes();

// The parameters of a case size's job at p ranks: heat2d's own, with nx and
// ny of the size.
run_parameters case_parameters(const case_size& g, std::int32_t p);

// The groups a case's passes take at p ranks on this node.
group_shape case_shape(const check_case& c, std::int32_t p);

} // namespace heat2d
