// How a run makes its passes, made once for the run: the group shape that
// the rule in groups/group_shape.hpp picks for the block, or one that a tool
// or a test forces, and with it what every pass is made with: the level
// rules and their constants, the plain step's notes and the groups' working
// rows.
#pragma once

#include <cstdint>

#include "groups/group_rows.hpp"
#include "groups/group_shape.hpp"
#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"
#include "stepping/level_rules.hpp"

namespace heat2d {

// The bytes a pass_plan of this shape asks the allocator for: the plain
// step's notes and the groups' working rows.
std::int64_t pass_plan_bytes(const run_parameters& rp, const group_shape& shape) noexcept;

// The plan of one block's passes. It refers to the block, which must outlive
// it and stay where it is.
class pass_plan {
  public:
    // heat2d's own shape, or one that a tool or a test forces.
    explicit pass_plan(const rank_block& b);
    pass_plan(const rank_block& b, const group_shape& shape);

    const group_shape& shape() const noexcept { return rows_.shape(); }
    const level_rules& rules() const noexcept { return rules_; }
    step_notes& notes() noexcept { return notes_; }
    group_rows& rows() noexcept { return rows_; }

  private:
    level_rules rules_;
    step_notes notes_;
    group_rows rows_;
};

} // namespace heat2d
