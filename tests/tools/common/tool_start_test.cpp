// The tools' start where no command line shows it: the job sizes they refuse
// after MPI starts, and the parameters and groups the options give.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/tool_start.hpp"
#include "groups/group_shape.hpp"

namespace {

const heat2d::tool_spec two_ranks{
    .name = "t", .usage = "u", .help = "h", .options = {1}, .min_ranks = 2};
const heat2d::tool_spec any_ranks{.name = "t", .usage = "u", .help = "h", .options = {1}};

heat2d::run_parameters with_nx(std::int32_t nx) {
    heat2d::run_parameters rp = heat2d::make_run_parameters(3);
    rp.nx = nx;
    return rp;
}

// Row coordinates use my_id * nx in 32-bit arithmetic: the last rank's must
// fit, to the last value.
TEST(ToolStart, JobSizes) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    struct row {
        const heat2d::tool_spec& tool;
        std::int32_t p;
        std::int32_t nx;
        const char* error; // nullptr: the job runs
    };
    const row rows[] = {
        {two_ranks, 2, 4999, nullptr},
        {two_ranks, 1, 9999, "needs at least 2 ranks, not 1"},
        {any_ranks, 1, max - 3, nullptr},
        {any_ranks, 3, max / 2, nullptr},
        {any_ranks, 3, max / 2 + 1, "--nx 1073741824 is too large for 3 ranks"},
        {two_ranks, 5, max / 4 + 1, "--nx 536870912 is too large for 5 ranks"},
    };
    for (const row& r : rows) {
        const auto error = heat2d::job_size_error(r.tool, with_nx(r.nx), r.p);
        SCOPED_TRACE(testing::Message() << "p " << r.p << ", nx " << r.nx);
        if (r.error == nullptr) {
            EXPECT_FALSE(error) << *error;
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, r.error);
        }
    }
}

// --nx and --ny replace the built-in values and nothing else; --depth and
// --panel replace heat2d's own plan.
TEST(ToolStart, OptionsOverrideTheBuiltInRun) {
    const heat2d::run_parameters built_in = heat2d::make_run_parameters(4);
    heat2d::tool_options options;
    const heat2d::run_parameters same = heat2d::tool_parameters(options, 4);
    EXPECT_EQ(same.nx, built_in.nx);
    EXPECT_EQ(same.ny, built_in.ny);
    options.nx = 7;
    options.ny = 12;
    const heat2d::run_parameters small = heat2d::tool_parameters(options, 4);
    EXPECT_EQ(small.nx, 7);
    EXPECT_EQ(small.ny, 12);
    EXPECT_EQ(small.dt, built_in.dt);
    EXPECT_EQ(small.nt, built_in.nt);
    EXPECT_EQ(small.hx, built_in.hx);
    EXPECT_EQ(small.hy, built_in.hy);

    EXPECT_EQ(heat2d::tool_shape(options, small).depth, heat2d::heat2d_shape(small).depth);
    EXPECT_EQ(heat2d::tool_shape(options, built_in).depth, heat2d::heat2d_shape(built_in).depth);
    options.depth = 5;
    options.panel = 0;
    const heat2d::group_shape asked = heat2d::tool_shape(options, built_in);
    EXPECT_EQ(asked.depth, 5);
    EXPECT_EQ(asked.panel_columns, 0);
    options.panel = 100;
    EXPECT_EQ(heat2d::tool_shape(options, built_in).panel_columns, 100);
}

} // namespace
