// The working rows of a run's groups of passes.
#include "groups/group_rows.hpp"

namespace heat2d {

group_rows::group_rows(const run_parameters& rp, const group_shape& shape) : shape_(shape) {
    if (shape.depth > 1) {
        levels_ = make_grid(rows_per_level * shape.depth, rp.ny);
        kept_ = make_grid(2 * kept_per_side * (shape.depth - 1), rp.ny);
        deferred_ = allocate_doubles((std::int64_t{rp.nx} + 2) * shape.margin);
    }
}

} // namespace heat2d
