// A block's plain passes for the stepping tests, made as a run of plain
// passes makes them: the block's plan of plain passes made once, then pass
// after pass, by the step itself or through the schedule.
#pragma once

#include <cstdint>

#include "groups/group_shape.hpp"
#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "problem/rank_block.hpp"
#include "stepping/explicit_step.hpp"

namespace heat2d::testing {

// How a test's plain pass reaches the step: explicit_step called alone, or
// run_passes with a plan of plain passes and no neighbours (its exchange makes
// no trade, so the ghost rows keep what the test put there).
enum class plain_route { step, schedule };
inline constexpr plain_route plain_routes[] = {plain_route::step, plain_route::schedule};

inline const char* route_name(plain_route route) {
    return route == plain_route::step ? "the step alone" : "the schedule";
}

class plain_steps {
  public:
    // The block must outlive this and stay where it is.
    explicit plain_steps(rank_block& b) : b_(b), plan_(b, forced_shape(b.parameters(), 1)) {}

    void pass(std::int32_t m, plain_route route = plain_route::step) {
        if (route == plain_route::step) {
            explicit_step(b_, plan_.rules(), plan_.notes(), m);
        } else {
            no_neighbours hooks;
            run_passes(b_, plan_, m, m, hooks);
        }
    }

  private:
    struct no_neighbours {
        void exchange(rank_block&, std::int32_t) noexcept {}
        void reached(schedule_point, std::int32_t) noexcept {}
    };

    rank_block& b_;
    pass_plan plan_;
};

// Pass m alone, with a plan made for it.
inline void plain_pass(rank_block& b, std::int32_t m) {
    plain_steps(b).pass(m);
}

} // namespace heat2d::testing
