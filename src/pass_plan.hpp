// How a run makes its passes, decided once for the run from one rule about
// the cache: plain passes while the block stays in the cache between passes,
// else groups of passes that read it from memory once, in panels whose rows
// stay in the core's L2. With it, made once too, what every pass is made
// with: the level rules and their constants, the plain step's notes and the
// groups' working rows.
#pragma once

#include <cstdint>

#include "groups/group_rows.hpp"
#include "groups/group_shape.hpp"
#include "problem/rank_block.hpp"
#include "problem/run_parameters.hpp"
#include "stepping/explicit_step.hpp"
#include "stepping/level_rules.hpp"

namespace heat2d {

// heat2d's own shape for a block of these parameters: depth 1 (plain passes)
// while the block stays in the cache between passes anyway, else groups deep
// enough that the block's one read from memory is shared by many passes, in
// panels as wide as the core's L2 allows.
group_shape heat2d_shape(const run_parameters& rp) noexcept;

// A shape of groups of up to `depth` passes (at least 1) whose interior goes
// in panels of about `panel_columns` columns: 0 whole rows, narrower than
// min_panel_margins margins widened to that, below 0 heat2d's own width for
// the depth.
group_shape forced_shape(const run_parameters& rp, std::int32_t depth,
                         std::int32_t panel_columns = -1) noexcept;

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
