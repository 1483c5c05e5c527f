// The field of a case of heat2d-probe --check as the program computes it.
#include "check_field.hpp"

#include "digest.hpp"
#include "groups/group_rows.hpp"
#include "pass_schedule.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

std::uint64_t program_digest(const check_case& c, std::int32_t my_id, std::int32_t p) {
    const run_parameters rp = grid_parameters(c.grid, p);
    rank_block block(rp, my_id, p);
    group_rows rows(rp, case_plan(c, p));
    heat2d_hooks hooks;
    run_passes(block, rows, 1, c.grid.passes, hooks);
    return grid_digest(block.grids().u);
}

} // namespace heat2d
