// The plan of a run's passes, made once: the shape, the level rules, the
// plain step's notes and the groups' working rows.
#include "pass_plan.hpp"

namespace heat2d {

pass_plan::pass_plan(const rank_block& b) : pass_plan(b, heat2d_shape(b.parameters())) {}

pass_plan::pass_plan(const rank_block& b, const group_shape& shape)
    : rules_(b), notes_(b.columns()), rows_(b.parameters(), shape) {}

std::int64_t pass_plan_bytes(const run_parameters& rp, const group_shape& shape) noexcept {
    return step_notes::bytes(rp.ny) + group_rows_bytes(rp, shape);
}

} // namespace heat2d
