// A stand-in for tools/probe/check_field.cpp in a test build of heat2d-probe:
// the program's own setup and passes, and then on rank 1 one value's lowest
// bit flipped, as a node that computes other bits in its passes would leave
// it. --check must find it.
#include <cstring>

#include "common/digest.hpp"
#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "probe/check_field.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

case_digests program_digests(const check_case& c, std::int32_t my_id, std::int32_t p) {
    const run_parameters rp = case_parameters(c.size, p);
    rank_block block(rp, my_id, p);
    const std::uint64_t initial = grid_digest(block.grids().u);
    pass_plan plan(block, case_shape(c, p));
    heat2d_hooks hooks;
    run_passes(block, plan, 1, c.size.passes, hooks);
    if (my_id == 1) {
        level_writer w(block);
        double* value = &w.u(1)[1];
        std::uint64_t bits = 0;
        std::memcpy(&bits, value, sizeof bits);
        bits ^= 1;
        std::memcpy(value, &bits, sizeof bits);
    }
    return {initial, grid_digest(block.grids().u)};
}

} // namespace heat2d
