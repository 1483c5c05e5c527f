// One explicit time step on a rank's block.
#include "stepping/explicit_step.hpp"

#include "stepping/apply_edge_values.hpp"
#include "stepping/commit_and_refresh.hpp"
#include "stepping/stencil_update.hpp"

namespace heat2d {

void explicit_step(local_grid& lg, const run_parameters& rp, std::int32_t my_id,
                   std::int32_t p, std::int32_t m) {
    stencil_update(lg, rp);
    apply_edge_values(lg, rp, my_id, p, m);
    commit_and_refresh(lg, rp);
}

} // namespace heat2d
