// The edge values of the square held by a rank's role.
#include "stepping/apply_edge_values.hpp"

namespace heat2d {

void apply_edge_values(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p,
                       std::int32_t m) {
    apply_edge_values_using(lg, rp, my_id, p, m, boundary_condition);
}

} // namespace heat2d
