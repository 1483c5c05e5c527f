// heat2d-bench's pass clock against the schedule's own order of points: each
// pass gets its exchange, its bands and an even share of its group's interior
// sweep (its step is the two), and nothing of the time between groups, in groups that sweep the
// block, in a short last group and in plain passes.
#include <gtest/gtest.h>

#include <cstdint>

#include "bench/pass_clock.hpp"
#include "groups/group_shape.hpp"
#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "small_grid.hpp"

namespace {

// A clock that stands still but where the hooks move it.
double fake_now = 0.0;
double fake_clock() noexcept {
    return fake_now;
}

// Hooks that stand in for the neighbours and let each stretch of the
// schedule take a known time before its point is reached, in the order of
// schedule_point: 100 between groups, 8 for an interior, 1 from a step's end
// (or the interior's) to the next exchange, 2 for an exchange, 3 for a step.
struct timed_stand_in {
    static constexpr double before[] = {100.0, 8.0, 1.0, 2.0, 3.0};
    heat2d::pass_clock& clock;

    void exchange(heat2d::rank_block&, std::int32_t) {}
    void reached(heat2d::schedule_point at, std::int32_t m) {
        fake_now += before[static_cast<int>(at)];
        clock.reached(at, m);
    }
};

TEST(PassClock, SharesEachGroupsInteriorAmongItsPasses) {
    struct row {
        std::int32_t depth;
        double shares[10]; // each pass's share of its group's 8 of interior
    };
    // Passes 7 to 16 in groups of 4, 4 and 2, and as plain passes, whose
    // "interior" ends where it starts but here takes the same 8.
    const row rows[] = {
        {4, {2, 2, 2, 2, 2, 2, 2, 2, 4, 4}},
        {1, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
    };
    const heat2d::run_parameters rp = heat2d::testing::small_parameters(3, 20, 16);
    for (const row& r : rows) {
        SCOPED_TRACE(r.depth);
        heat2d::rank_block block(rp, 1, 3);
        heat2d::pass_plan plan(block, heat2d::forced_shape(rp, r.depth, 0));
        heat2d::pass_clock clock(7, 10, fake_clock);
        timed_stand_in hooks{clock};
        heat2d::run_passes(block, plan, 7, 16, hooks);
        const heat2d::pass_times t = clock.times();
        ASSERT_EQ(t.pass.size(), 10u);
        for (std::size_t k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            EXPECT_DOUBLE_EQ(t.exchange[k], 2.0);
            EXPECT_DOUBLE_EQ(t.interior[k], r.shares[k]);
            EXPECT_DOUBLE_EQ(t.bands[k], 3.0);
            EXPECT_DOUBLE_EQ(t.step[k], r.shares[k] + 3.0);
            EXPECT_DOUBLE_EQ(t.pass[k], r.shares[k] + 5.0);
        }
    }
}

} // namespace
