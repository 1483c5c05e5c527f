// The serial reference of one rank from the blocks within reach of it gives
// that rank's digest of the whole job, for the check's grids at small job
// sizes and at one larger than their reach, at both ends and in the middle;
// a window that stops short of the reach gives another digest.
#include <gtest/gtest.h>

#include "probe/check_cases.hpp"
#include "reference_run.hpp"

namespace {

namespace ref = heat2d::reference;

ref::parameters parameters(const heat2d::case_size& g, std::int32_t p) {
    return ref::make_parameters(p, g.nx, g.ny);
}

std::vector<std::uint64_t> whole_job(const heat2d::case_size& g, std::int32_t p) {
    ref::job j = ref::make_job(parameters(g, p), p);
    for (std::int32_t m = 1; m <= g.passes; ++m) {
        ref::run_pass(j, m);
    }
    return ref::digests(j);
}

TEST(ReferenceWindow, EqualsTheWholeJob) {
    for (const heat2d::case_size& g : heat2d::check_sizes()) {
        for (const std::int32_t p : {2, 3, 31}) {
            const std::vector<std::uint64_t> all = whole_job(g, p);
            for (const std::int32_t rank : {0, 1, p / 2, p - 2, p - 1}) {
                SCOPED_TRACE(heat2d::size_key(g) + " at " + std::to_string(p) + " ranks, rank " +
                             std::to_string(rank));
                ref::job w = ref::make_window(parameters(g, p), p, rank, g.passes);
                EXPECT_LE(w.blocks.size(), static_cast<std::size_t>(p));
                if (p == 31) {
                    EXPECT_LT(w.blocks.size(), static_cast<std::size_t>(p));
                }
                for (std::int32_t m = 1; m <= g.passes; ++m) {
                    ref::run_pass(w, m);
                }
                EXPECT_EQ(ref::digest_of(w, rank), all[static_cast<std::size_t>(rank)]);
            }
        }
    }
}

// Blocks of 4 own rows, 10 passes. A window's end holds other values from
// the second pass on (its ghost row is its own first row, not the
// neighbour's), which move a row a pass: 9 rows inward, past 2 whole blocks
// into the rank's first row. The window reaches 4 blocks; one of 2 (the
// reach of no passes) shows what that keeps out.
TEST(ReferenceWindow, ShorterWouldDiffer) {
    const heat2d::case_size g{3, 12, 10};
    const std::int32_t p = 12;
    const std::int32_t rank = 6;
    const std::vector<std::uint64_t> all = whole_job(g, p);
    ref::job w = ref::make_window(parameters(g, p), p, rank, g.passes);
    ref::job cut = ref::make_window(parameters(g, p), p, rank, 0);
    ASSERT_GT(w.blocks.size(), cut.blocks.size());
    for (std::int32_t m = 1; m <= g.passes; ++m) {
        ref::run_pass(w, m);
        ref::run_pass(cut, m);
    }
    EXPECT_EQ(ref::digest_of(w, rank), all[rank]);
    EXPECT_NE(ref::digest_of(cut, rank), all[rank]);
}

} // namespace
