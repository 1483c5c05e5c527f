// A whole step: the commit and refresh invariants, the state each role is
// left in, and agreement bit for bit with the plain cell-by-cell reference
// over many passes, through the overflow to infinities and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../support/apply_edge_values.hpp"
#include "../support/commit_and_refresh.hpp"
#include "../support/field_kinds.hpp"
#include "../support/plain_steps.hpp"
#include "../support/small_grid.hpp"
#include "../support/stencil_update.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"
#include "reference_run.hpp"

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

namespace {

namespace ref = heat2d::reference;

using heat2d::level_writer;
using heat2d::rank_block;
using heat2d::testing::copy_grid;
using heat2d::testing::field_kind;
using heat2d::testing::field_kinds;
using heat2d::testing::field_name;
using heat2d::testing::fill;
using heat2d::testing::fill_field;
using heat2d::testing::fill_pattern;
using heat2d::testing::fill_wild;
using heat2d::testing::plain_pass;
using heat2d::testing::plain_route;
using heat2d::testing::plain_routes;
using heat2d::testing::plain_steps;
using heat2d::testing::route_name;
using heat2d::testing::small_parameters;

constexpr double sentinel = -12345.0;

bool same_bits(const double* a, const double* b, int n) {
    return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

// The reference's block of rank my_id of p, set up by the reference itself,
// on the grid of rp.
ref::block reference_block(const heat2d::run_parameters& rp, int my_id, int p) {
    return ref::make_block(ref::make_parameters(p, rp.nx, rp.ny), my_id);
}

void copy_rows(const heat2d::grid& from, ref::rows& to) {
    for (int i = 0; i < from.rows; ++i) {
        std::copy(from[i], from[i] + from.cols, to[i].begin());
    }
}

void fill_rows(ref::rows& g, double value) {
    for (std::vector<double>& row : g) {
        std::fill(row.begin(), row.end(), value);
    }
}

// The three phases one after the other, as a plain pass runs them.
void phases_step(rank_block& b, int m) {
    heat2d::testing::stencil_update(b);
    heat2d::testing::apply_edge_values(b, m);
    heat2d::testing::commit_and_refresh(b);
}

TEST(CommitAndRefresh, OwnRowsCopiedAndGhostRowsRefreshed) {
    const heat2d::run_parameters rp = small_parameters(2, 3, 5);
    rank_block b(rp, 0, 2);
    {
        const level_writer w(b);
        fill_pattern(w.grids().u_new, 1.5);
        w.u_new(2)[2] = std::numeric_limits<double>::quiet_NaN();
        w.u_new(0)[0] = sentinel;
        w.u_new(rp.nx + 2)[0] = sentinel;
    }
    heat2d::testing::commit_and_refresh(b);
    for (int i = 1; i <= rp.nx + 1; ++i) {
        EXPECT_TRUE(same_bits(b.u(i), b.u_new(i), rp.ny)) << i;
        EXPECT_NE(b.u(i), b.u_new(i));
    }
    EXPECT_TRUE(same_bits(b.u(0), b.u(1), rp.ny));
    EXPECT_TRUE(same_bits(b.u(rp.nx + 2), b.u(rp.nx + 1), rp.ny));
    EXPECT_EQ(b.u_new(0)[0], sentinel);
    EXPECT_EQ(b.u_new(rp.nx + 2)[0], sentinel);
    EXPECT_TRUE(b.mirrored());
}

TEST(ExplicitStep, StateAfterAPassPerRole) {
    const int p = 3;
    const heat2d::run_parameters rp = small_parameters(p, 3, 6);
    for (int my_id = 0; my_id < p; ++my_id) {
        rank_block b(rp, my_id, p);
        fill(level_writer(b).grids().u_new, sentinel);
        plain_pass(b, 1);
        const int nx = rp.nx;
        // The role's edge row holds edge values only, and its ghost row copies it.
        const auto all_zero = [&](const double* row) {
            for (int j = 0; j < rp.ny; ++j) {
                if (row[j] != 0.0) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_EQ(all_zero(b.u(1)), my_id == 0) << my_id;
        EXPECT_EQ(all_zero(b.u(nx + 1)), my_id == p - 1) << my_id;
        for (int i = 1; i <= nx + 1; ++i) {
            EXPECT_EQ(b.u(i)[0], 0.0);
            EXPECT_EQ(b.u(i)[rp.ny - 1], 0.0);
            EXPECT_TRUE(same_bits(b.u(i), b.u_new(i), rp.ny));
        }
        EXPECT_TRUE(same_bits(b.u(0), b.u(1), rp.ny));
        EXPECT_TRUE(same_bits(b.u(nx + 2), b.u(nx + 1), rp.ny));
        EXPECT_EQ(b.u_new(0)[1], sentinel);
        EXPECT_EQ(b.u_new(nx + 2)[1], sentinel);
        EXPECT_TRUE(b.mirrored());
    }
}

TEST(ExplicitStep, MatchesThePlainReferenceThroughOverflow) {
    struct shape {
        int p, my_id, nx, ny;
    };
    const shape shapes[] = {{2, 0, 4, 9}, {2, 1, 4, 9}, {3, 1, 5, 17}, {4, 3, 2, 33},
                            {5, 2, 0, 8}, {2, 0, 1, 2}, {3, 2, 6, 64}};
    for (const shape& c : shapes) {
        const heat2d::run_parameters rp = small_parameters(c.p, c.nx, c.ny);
        rank_block lib(rp, c.my_id, c.p);
        plain_steps lib_steps(lib);
        const ref::parameters ref_rp = ref::make_parameters(c.p, c.nx, c.ny);
        ref::block plain = ref::make_block(ref_rp, c.my_id);
        bool saw_nan = false;
        for (int m = 1; m <= 150; ++m) {
            // Stand-in for the exchange: the ghost rows take new, identical
            // values in both blocks.
            for (int j = 0; j < rp.ny; ++j) {
                const double ghost = std::sin(m * 0.37 + j) * std::pow(1.7, m);
                lib.ghost_row(heat2d::side::left)[j] = plain.u[0][j] = ghost;
                lib.ghost_row(heat2d::side::right)[j] = plain.u[c.nx + 2][j] = -ghost;
            }
            lib_steps.pass(m);
            ref::plain_step(plain, ref_rp, c.my_id, c.p, m);
            for (int i = 0; i <= c.nx + 2; ++i) {
                ASSERT_TRUE(same_bits(lib.u(i), plain.u[i].data(), rp.ny))
                    << "p=" << c.p << " rank " << c.my_id << " pass " << m << " row " << i;
                saw_nan = saw_nan || std::isnan(lib.u(i)[rp.ny / 2]);
            }
        }
        EXPECT_TRUE(saw_nan || rp.ny <= 2) << "the field should have overflowed to NaN";
    }
}

// The NaN that the hardware makes of an invalid operation. The field never
// holds any other: it starts finite, and an operation on a NaN passes it on.
// (With two different NaNs in one operation, which one comes out depends on
// the operand order the compiler picks, so a test with other NaNs would
// test the compiler.)
// The one-sweep step, alone or as the schedule's plain pass, leaves exactly
// the state of the three phases run one after the other over the whole block.
TEST(ExplicitStep, SweepMatchesThePhasesInTurn) {
    struct shape {
        int p, my_id, nx, ny;
    };
    // Rows of 18, 25 and 26 columns put the last vector of a row right
    // after, one column into and all but one column into the vectors before.
    const shape shapes[] = {{2, 0, 3, 10000}, {2, 1, 3, 10000}, {3, 1, 4, 77}, {3, 0, 0, 9},
                            {4, 3, 0, 8},     {5, 2, 2, 2},     {2, 1, 1, 3},  {3, 2, 5, 16},
                            {3, 1, 2, 18},    {2, 0, 1, 25},    {4, 3, 2, 26}, {3, 2, 0, 40}};
    std::mt19937_64 random(7);
    for (const shape& c : shapes) {
        const heat2d::run_parameters rp = small_parameters(c.p, c.nx, c.ny);
        for (const plain_route route : plain_routes) {
            for (const field_kind field : field_kinds) {
                rank_block sweep(rp, c.my_id, c.p);
                plain_steps sweep_steps(sweep);
                rank_block phases(rp, c.my_id, c.p);
                ref::block plain = reference_block(rp, c.my_id, c.p);
                fill_field(sweep, field, random);
                copy_grid(sweep.grids().u, level_writer(phases).grids().u);
                copy_rows(sweep.grids().u, plain.u);
                fill(level_writer(sweep).grids().u_new, sentinel);
                fill(level_writer(phases).grids().u_new, sentinel);
                fill_rows(plain.u_new, sentinel);
                // Rows stay the arrays setup made; only their values change.
                const heat2d::grid& u = sweep.grids().u;
                const std::vector<double*> rows(u.row, u.row + u.rows);
                for (int m = 1; m <= 3; ++m) {
                    sweep_steps.pass(m, route);
                    phases_step(phases, m);
                    // The phases share the row kernel; the plain cell by
                    // cell step with `/` does not.
                    ref::plain_step(plain, ref::make_parameters(c.p, c.nx, c.ny), c.my_id, c.p, m);
                }
                EXPECT_EQ(std::vector<double*>(u.row, u.row + u.rows), rows);
                const std::string what = "p=" + std::to_string(c.p) + " rank " +
                                         std::to_string(c.my_id) + " ny=" + std::to_string(c.ny) +
                                         " by " + route_name(route) + ", " + field_name(field);
                for (int i = 0; i <= rp.nx + 2; ++i) {
                    ASSERT_TRUE(same_bits(sweep.u(i), plain.u[i].data(), rp.ny))
                        << "u row " << i << " against the plain step, " << what;
                    ASSERT_TRUE(same_bits(sweep.u(i), phases.u(i), rp.ny))
                        << "u row " << i << ", " << what;
                    ASSERT_TRUE(same_bits(sweep.u_new(i), phases.u_new(i), rp.ny))
                        << "u_new row " << i << ", " << what;
                }
            }
        }
    }
}

// A grid whose own rows were written behind the step's back: u_new holds
// garbage and u a field that mostly stands still, so that most new values
// have the bits of their centre value. A step that took u_new for a copy of
// u would leave the garbage there; it must write every own value again, and
// the passes after it, which may take u_new for a mirror, must stay exact.
TEST(ExplicitStep, WritesAllOfUNewAfterOtherWriters) {
    struct shape {
        int p, my_id, nx, ny;
    };
    const shape shapes[] = {{2, 0, 3, 77}, {3, 1, 4, 64}, {2, 1, 2, 10000}, {4, 3, 0, 9}};
    std::mt19937_64 random(23);
    const field_kind fields[] = {field_kind::standing_nan, field_kind::standing_value,
                                 field_kind::signed_zeros};
    for (const shape& c : shapes) {
        const heat2d::run_parameters rp = small_parameters(c.p, c.nx, c.ny);
        for (const plain_route route : plain_routes) {
            for (const field_kind field : fields) {
                rank_block sweep(rp, c.my_id, c.p);
                plain_steps sweep_steps(sweep);
                rank_block phases(rp, c.my_id, c.p);
                for (int m = 1; m <= 2; ++m) {
                    sweep_steps.pass(m, route);
                }
                fill_field(sweep, field, random);
                fill_wild(level_writer(sweep).grids().u_new, random);
                heat2d::testing::copy_grids(sweep, phases);
                for (int m = 3; m <= 5; ++m) {
                    sweep_steps.pass(m, route);
                    phases_step(phases, m);
                    for (int i = 0; i <= rp.nx + 2; ++i) {
                        ASSERT_TRUE(same_bits(sweep.u(i), phases.u(i), rp.ny))
                            << "u row " << i << " pass " << m << " p=" << c.p << " rank " << c.my_id
                            << " by " << route_name(route) << ", " << field_name(field);
                        ASSERT_TRUE(same_bits(sweep.u_new(i), phases.u_new(i), rp.ny))
                            << "u_new row " << i << " pass " << m << " p=" << c.p << " rank "
                            << c.my_id << " by " << route_name(route) << ", " << field_name(field);
                    }
                }
            }
        }
    }
}

// The stencil phase called on its own between two steps writes u_new from
// ghost rows that the next step no longer sees, so it must withdraw the
// step's mirror. Here the ghost rows hold other values for the lone phase
// only; in the step after it the block stands still almost everywhere, so a
// step that still took u_new for a mirror would keep the lone phase's
// values in rows 1 and nx + 1, where u_new no longer mirrors u, and later
// passes would commit them into u with any vector that changes in another
// lane.
TEST(ExplicitStep, WritesAllOfUNewAfterTheStencilPhaseAlone) {
    struct shape {
        int p, my_id, nx, ny;
    };
    const shape shapes[] = {{3, 1, 2, 77}, {2, 0, 1, 40}, {2, 1, 1, 26}, {3, 1, 0, 18}};
    for (const shape& c : shapes) {
        const heat2d::run_parameters rp = small_parameters(c.p, c.nx, c.ny);
        rank_block sweep(rp, c.my_id, c.p);
        plain_steps sweep_steps(sweep);
        rank_block phases(rp, c.my_id, c.p);
        fill(level_writer(sweep).grids().u, 1.5);
        fill(level_writer(phases).grids().u, 1.5);
        const auto set_ghost_rows = [&](double scale) {
            for (rank_block* b : {&sweep, &phases}) {
                for (int j = 0; j < rp.ny; ++j) {
                    b->ghost_row(heat2d::side::left)[j] =
                        scale == 0.0 ? 1.5 : scale * (j % 7 - 3.25);
                    b->ghost_row(heat2d::side::right)[j] =
                        scale == 0.0 ? 1.5 : -scale * (j % 5 - 1.75);
                }
            }
        };
        for (int m = 1; m <= 2; ++m) {
            set_ghost_rows(0.0);
            sweep_steps.pass(m);
            phases_step(phases, m);
        }
        set_ghost_rows(2.0);
        heat2d::testing::stencil_update(sweep);
        heat2d::testing::stencil_update(phases);
        set_ghost_rows(0.0);
        sweep_steps.pass(3);
        phases_step(phases, 3);
        for (int i = 0; i <= c.nx + 2; ++i) {
            ASSERT_TRUE(same_bits(sweep.u(i), phases.u(i), rp.ny))
                << "u row " << i << " p=" << c.p << " rank " << c.my_id << " ny=" << c.ny;
            if (i >= 1 && i <= c.nx + 1) {
                ASSERT_TRUE(same_bits(sweep.u_new(i), phases.u_new(i), rp.ny))
                    << "u_new row " << i << " p=" << c.p << " rank " << c.my_id << " ny=" << c.ny;
            }
        }
    }
}

// One pass from a field of every magnitude against the cell-by-cell
// reference: the vector path must round every class of value as `/` does.
TEST(ExplicitStep, MatchesThePlainReferenceOnAnyValues) {
    std::mt19937_64 random(11);
    const heat2d::run_parameters rp = small_parameters(3, 6, 203);
    for (int trial = 0; trial < 20; ++trial) {
        rank_block lib(rp, 1, 3);
        ref::block plain = reference_block(rp, 1, 3);
        fill_field(lib, field_kind::wild, random);
        copy_rows(lib.grids().u, plain.u);
        plain_pass(lib, 1);
        ref::plain_step(plain, ref::make_parameters(3, rp.nx, rp.ny), 1, 3, 1);
        for (int i = 0; i <= rp.nx + 2; ++i) {
            ASSERT_TRUE(same_bits(lib.u(i), plain.u[i].data(), rp.ny))
                << "trial " << trial << " row " << i;
        }
    }
}

} // namespace
