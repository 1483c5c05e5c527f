// The working rows of a run's groups of passes.
#include "groups/group_rows.hpp"

namespace heat2d {

namespace {

std::int32_t level_rows(const group_shape& shape) noexcept {
    return rows_per_level * shape.depth;
}

std::int32_t kept_rows(const group_shape& shape) noexcept {
    return 2 * kept_per_side * (shape.depth - 1);
}

// The deferred columns of every row a panel's sweep reaches.
std::int64_t deferred_values(const run_parameters& rp, const group_shape& shape) noexcept {
    return (std::int64_t{rp.nx} + 2) * shape.margin;
}

} // namespace

group_rows::group_rows(const run_parameters& rp, const group_shape& shape) : shape_(shape) {
    if (shape.depth > 1) {
        levels_ = make_grid(level_rows(shape), rp.ny);
        kept_ = make_grid(kept_rows(shape), rp.ny);
        deferred_ = allocate_doubles(deferred_values(rp, shape));
    }
}

std::int64_t group_rows_bytes(const run_parameters& rp, const group_shape& shape) noexcept {
    if (shape.depth <= 1) {
        return 0;
    }
    const std::int64_t rows = std::int64_t{level_rows(shape)} + kept_rows(shape);
    const std::int64_t pointer = sizeof(double*);
    const std::int64_t value = sizeof(double);
    return rows * (pointer + rp.ny * value) + deferred_values(rp, shape) * value;
}

} // namespace heat2d
