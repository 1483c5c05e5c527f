// The working rows of a run's groups of passes.
#include "groups/group_rows.hpp"

namespace heat2d {

namespace {

std::int32_t level_rows(const group_plan& plan) noexcept {
    return rows_per_level * plan.depth;
}

std::int32_t kept_rows(const group_plan& plan) noexcept {
    return 2 * kept_per_side * (plan.depth - 1);
}

// The held columns of every row a panel's sweep reaches.
std::int64_t held_values(const run_parameters& rp, const group_plan& plan) noexcept {
    return (std::int64_t{rp.nx} + 2) * plan.halo;
}

} // namespace

group_rows::group_rows(const run_parameters& rp, const group_plan& plan) : plan_(plan) {
    if (plan.depth > 1) {
        levels_ = make_grid(level_rows(plan), rp.ny);
        kept_ = make_grid(kept_rows(plan), rp.ny);
        held_ = allocate_doubles(held_values(rp, plan));
    }
}

std::int64_t group_rows_bytes(const run_parameters& rp, const group_plan& plan) noexcept {
    if (plan.depth <= 1) {
        return 0;
    }
    const std::int64_t rows = std::int64_t{level_rows(plan)} + kept_rows(plan);
    const std::int64_t pointer = sizeof(double*);
    const std::int64_t value = sizeof(double);
    return rows * (pointer + rp.ny * value) + held_values(rp, plan) * value;
}

} // namespace heat2d
