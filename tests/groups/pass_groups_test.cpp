// Groups of passes (the interior levels ahead in one sweep, the bands after
// each exchange) against plain passes: the rows every pass sends, and both
// grids and the mirror after every group, bit for bit, for every rank role,
// panel layout and kind of field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/field_kinds.hpp"
#include "../support/plain_steps.hpp"
#include "../support/small_grid.hpp"
#include "groups/group_shape.hpp"
#include "pass_plan.hpp"
#include "pass_schedule.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"

namespace {

using heat2d::level_writer;
using heat2d::rank_block;
using heat2d::run_parameters;
using heat2d::schedule_point;
using heat2d::side;
using heat2d::testing::field_kind;
using heat2d::testing::fill;
using heat2d::testing::small_parameters;

constexpr double sentinel = -12345.0;

// The neighbours, played by the test: in pass m each ghost row that faces a
// neighbour takes the rank's own row on that side, with, unless the field
// is to stand still, every seventh value replaced by one drawn for pass m
// and that side. Both runs see the same rows; the rows the rank sends are
// recorded.
struct stand_in_neighbours {
    bool perturb = true;
    std::vector<std::vector<std::uint64_t>> sent; // bit patterns: NaN == NaN

    void exchange(rank_block& b, int m) {
        const int ny = b.columns();
        for (const side sd : {side::left, side::right}) {
            if (!b.has_neighbour(sd)) {
                continue;
            }
            std::vector<std::uint64_t>& bits = sent.emplace_back(ny);
            std::memcpy(bits.data(), b.outer_row(sd), ny * sizeof(double));
            heat2d::grid noise = heat2d::make_grid(1, ny);
            std::mt19937_64 random(static_cast<std::uint64_t>(m) * 2 + (sd == side::right));
            heat2d::testing::fill_wild(noise, random);
            for (int j = 0; j < ny; ++j) {
                b.ghost_row(sd)[j] = perturb && j % 7 == 3 ? noise[0][j] : b.outer_row(sd)[j];
            }
        }
    }
    void reached(schedule_point, int) {}
};

bool same_rows(const heat2d::grid& a, const heat2d::grid& b, int first, int last, int ny) {
    for (int i = first; i <= last; ++i) {
        if (std::memcmp(a[i], b[i], static_cast<std::size_t>(ny) * sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

struct shape {
    int p, my_id, nx, ny, depth, panel, passes;
};

TEST(PassGroups, GroupsMatchPlainPasses) {
    // Bands that just fit (nx + 1 = 2 depth + 2), panels of the smallest
    // width and ragged last panels, rows too short for vectors, margins of
    // one and two cache lines, a last group shorter than the rest.
    const shape shapes[] = {
        {2, 0, 9, 40, 2, 0, 7},     {2, 1, 9, 40, 4, 0, 9},      {3, 1, 20, 101, 4, 32, 11},
        {5, 4, 30, 203, 8, 40, 21}, {4, 2, 40, 130, 16, 64, 40}, {3, 0, 17, 64, 8, 32, 16},
        {2, 1, 12, 19, 5, 0, 12},   {3, 2, 14, 10, 3, 0, 9},     {3, 1, 9, 9, 4, 32, 8},
        {4, 0, 25, 333, 6, 48, 19},
    };
    for (const shape& c : shapes) {
        const run_parameters rp = small_parameters(c.p, c.nx, c.ny);
        const int n = c.nx + 1;
        ASSERT_TRUE(heat2d::group_fits(n, c.depth)) << "nx=" << c.nx << " depth " << c.depth;
        for (const field_kind field : heat2d::testing::field_kinds) {
            for (bool step_first : {false, true}) {
                const std::string what =
                    "p=" + std::to_string(c.p) + " rank " + std::to_string(c.my_id) +
                    " nx=" + std::to_string(c.nx) + " ny=" + std::to_string(c.ny) + " depth " +
                    std::to_string(c.depth) + " panel " + std::to_string(c.panel) + ", " +
                    heat2d::testing::field_name(field) + (step_first ? ", mirrored" : "");
                rank_block grouped(rp, c.my_id, c.p);
                rank_block plain(rp, c.my_id, c.p);
                heat2d::testing::plain_steps grouped_plain(grouped);
                heat2d::testing::plain_steps plain_steps(plain);
                std::mt19937_64 random(static_cast<std::uint64_t>(field) * 1000 + c.nx);
                heat2d::testing::fill_field(grouped, field, random);
                fill(level_writer(grouped).grids().u_new, sentinel);
                heat2d::testing::copy_grids(grouped, plain);

                stand_in_neighbours grouped_side;
                grouped_side.perturb = !heat2d::testing::stands_still(field);
                stand_in_neighbours plain_side;
                plain_side.perturb = grouped_side.perturb;
                int m = 1;
                if (step_first) {
                    // Start the groups on a block whose u_new mirrors u.
                    grouped_side.exchange(grouped, m);
                    grouped_plain.pass(m);
                    plain_side.exchange(plain, m);
                    plain_steps.pass(m);
                    ++m;
                }
                heat2d::pass_plan plan(grouped, heat2d::forced_shape(rp, c.depth, c.panel));
                while (m <= c.passes) {
                    const int count = std::min(c.depth, c.passes - m + 1);
                    heat2d::run_group(grouped, plan, m, count, grouped_side);
                    for (int k = 0; k < count; ++k) {
                        plain_side.exchange(plain, m + k);
                        plain_steps.pass(m + k);
                    }
                    m += count;
                    ASSERT_TRUE(same_rows(grouped.grids().u, plain.grids().u, 0, n + 1, rp.ny))
                        << what << ": u after pass " << m - 1;
                    ASSERT_TRUE(same_rows(grouped.grids().u_new, plain.grids().u_new, 1, n, rp.ny))
                        << what << ": u_new after pass " << m - 1;
                    ASSERT_TRUE(grouped.mirrored()) << what;
                }
                ASSERT_EQ(grouped_side.sent, plain_side.sent) << what << ": rows sent";
            }
        }
    }
}

} // namespace
