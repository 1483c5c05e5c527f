// The field of a case of heat2d-probe --check as the program computes it.
#include "probe/check_field.hpp"

#include "common/digest.hpp"
#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

case_digests program_digests(const check_case& c, std::int32_t my_id, std::int32_t p) {
    const run_parameters rp = case_parameters(c.size, p);
    rank_block block(rp, my_id, p);
    const std::uint64_t initial = grid_digest(block.grids().u);
    pass_plan plan(block, case_shape(c, p));
    heat2d_hooks hooks;
    run_passes(block, plan, 1, c.size.passes, hooks);
    return {initial, grid_digest(block.grids().u)};
}

} // namespace heat2d
