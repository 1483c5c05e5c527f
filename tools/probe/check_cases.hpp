// The cases of heat2d-probe --check: small grids whose passes take every path
// a run's bits depend on, in seconds. Their digests do not depend on how the
// passes are grouped, only on the grid, the passes and the ranks, so cases
// that share a grid share its reference and its known digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "groups/group_shape.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

struct check_grid {
    std::int32_t nx;     // rows per rank minus one
    std::int32_t ny;     // columns
    std::int32_t passes; // passes 1 to passes
};

// "NXxNYxPASSES", the grid's name in the known digests.
std::string grid_key(const check_grid& g);

// The grid at level 0, before any pass: its initial field ("NXxNYx0").
check_grid initial_grid(const check_grid& g);

// Groups forced on a case: passes per group and columns per panel (0: whole
// rows).
struct forced_groups {
    std::int32_t depth;
    std::int32_t panel;
};

struct check_case {
    std::string_view name;
    check_grid grid;
    // Where not given: the groups heat2d itself takes for the full run at
    // the job's size on this node.
    std::optional<forced_groups> groups;
};

// The table of cases, in the order they run.
const std::vector<check_case>& check_cases();

// Its distinct grids, in the order the cases first use them.
std::vector<check_grid> check_grids();

// The grids of the known digests: each check grid's level 0 and the grid
// itself, in that order, each once.
std::vector<check_grid> known_grids();

// The parameters of a grid's job at p ranks: heat2d's own, with nx and ny of
// the grid.
run_parameters grid_parameters(const check_grid& g, std::int32_t p);

// The groups a case's passes take at p ranks on this node.
group_shape case_shape(const check_case& c, std::int32_t p);

} // namespace heat2d
