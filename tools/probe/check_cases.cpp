// The cases of heat2d-probe --check.
#include "probe/check_cases.hpp"

#include "groups/group_shape.hpp"

namespace heat2d {

namespace {

// A block of 21 rows and 101 columns, 23 passes: groups of 5 and of 4 both
// end on a short last group, and panels of 32 leave a ragged one of 5.
constexpr case_size small_block{20, 101, 23};
// 150 passes: the field overflows to infinity and then NaN (by about pass
// 125) and stands still from then on, as for almost all of a full run. 18
// rows per rank are the fewest that a group of 8 fits in.
constexpr case_size past_overflow{17, 203, 150};
// Rows wider than the widest panel heat2d takes (1344 columns with an L2 of
// 512 KB or more), so that the full run's plan sweeps in panels here too.
constexpr case_size wide_rows{17, 3000, 20};

// g at the end of `sizes`, unless a size of its name is there already.
void add_once(std::vector<case_size>& sizes, const case_size& g) {
    bool known = false;
    for (const case_size& h : sizes) {
        known = known || size_key(h) == size_key(g);
    }
    if (!known) {
        sizes.push_back(g);
    }
}

} // namespace

std::string size_key(const case_size& g) {
    return std::to_string(g.nx) + "x" + std::to_string(g.ny) + "x" + std::to_string(g.passes);
}

const std::vector<check_case>& check_cases() {
    static const std::vector<check_case> cases = {
        {"short-last-group", small_block, forced_groups{5, 0}},
        {"ragged-panel", small_block, forced_groups{4, 32}},
        {"overflow-plain", past_overflow, forced_groups{1, 0}},
        {"overflow-groups", past_overflow, forced_groups{8, 64}},
        {"full-run-plan", wide_rows, std::nullopt},
    };
    return cases;
}

case_size initial_size(const case_size& g) {
    return {g.nx, g.ny, 0};
}

std::vector<case_size> check_sizes() {
    std::vector<case_size> sizes;
    for (const check_case& c : check_cases()) {
        add_once(sizes, c.size);
    }
    return sizes;
}

std::vector<case_size> known_sizes() {
    std::vector<case_size> sizes;
    for (const case_size& g : check_sizes()) {
        add_once(sizes, initial_size(g));
        add_once(sizes, g);
    }
    return sizes;
}

run_parameters case_parameters(const case_size& g, std::int32_t p) {
    run_parameters rp = make_run_parameters(p);
    rp.nx = g.nx;
    rp.ny = g.ny;
    return rp;
}

group_shape case_shape(const check_case& c, std::int32_t p) {
    const run_parameters rp = case_parameters(c.size, p);
    if (c.groups) {
        return forced_shape(rp, c.groups->depth, c.groups->panel);
    }
    const group_shape full = heat2d_shape(make_run_parameters(p));
    return forced_shape(rp, full.depth, full.panel_columns);
}

} // namespace heat2d
