// The edge phase alone.
#include "apply_edge_values.hpp"

namespace heat2d::testing {

void apply_edge_values(rank_block& b, std::int32_t m) {
    apply_edge_values_using(b, m, boundary_condition);
}

} // namespace heat2d::testing
