// The serial reference's own setup gives the program's setup bit for bit:
// the twelve parameters at every job size the program meets, and a block's
// coordinates and initial field at first, middle and last ranks, on blocks
// of one row, of thousands, of one column and of many.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"
#include "reference_setup.hpp"

namespace {

namespace ref = heat2d::reference;

bool same_bits(const double* a, const double* b, std::int32_t n) {
    return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

TEST(ReferenceSetup, ParametersAreTheProgramsAtEveryJobSize) {
    for (std::int32_t p = 1; p <= 20001; ++p) {
        const heat2d::run_parameters a = heat2d::make_run_parameters(p);
        const ref::parameters b = ref::make_parameters(p);
        const double program[] = {a.x0, a.x1, a.y0, a.y1, a.t0, a.t1, a.dt, a.hx, a.hy};
        const double reference[] = {b.x0, b.x1, b.y0, b.y1, b.t0, b.t1, b.dt, b.hx, b.hy};
        ASSERT_TRUE(same_bits(program, reference, 9)) << "p=" << p;
        ASSERT_EQ(a.nt, b.nt) << "p=" << p;
        ASSERT_EQ(a.nx, b.nx) << "p=" << p;
        ASSERT_EQ(a.ny, b.ny) << "p=" << p;
    }
}

TEST(ReferenceSetup, BlocksAreTheProgramsCellByCell) {
    struct shape {
        std::int32_t p, my_id, nx, ny;
    };
    // The built-in rows of 2, 3 and 7 ranks (3334, 1429 rows: coordinates
    // far from the first block's), a single own row, a single column, and
    // the last ranks of large jobs, whose coordinates lie past x = 1.
    const shape shapes[] = {{2, 1, 5000, 3},   {3, 2, 3333, 5},   {7, 4, 1428, 2},
                            {2, 0, 20, 101},   {5, 3, 0, 17},     {4, 1, 6, 1},
                            {128, 127, 17, 9}, {31, 16, 20, 101}, {10001, 10000, 0, 4}};
    for (const shape& c : shapes) {
        SCOPED_TRACE("p=" + std::to_string(c.p) + " rank " + std::to_string(c.my_id) +
                     " nx=" + std::to_string(c.nx) + " ny=" + std::to_string(c.ny));
        heat2d::run_parameters rp = heat2d::make_run_parameters(c.p);
        rp.nx = c.nx;
        rp.ny = c.ny;
        const heat2d::local_grid program = heat2d::make_local_grid(rp, c.my_id);
        const ref::block reference =
            ref::make_block(ref::make_parameters(c.p, c.nx, c.ny), c.my_id);
        ASSERT_EQ(reference.x.size(), static_cast<std::size_t>(c.nx + 3));
        ASSERT_EQ(reference.u.size(), static_cast<std::size_t>(c.nx + 3));
        EXPECT_TRUE(same_bits(program.x.get(), reference.x.data(), c.nx + 3));
        EXPECT_TRUE(same_bits(program.y.get(), reference.y.data(), c.ny));
        for (std::int32_t i = 0; i <= c.nx + 2; ++i) {
            ASSERT_EQ(reference.u[i].size(), static_cast<std::size_t>(c.ny));
            ASSERT_TRUE(same_bits(program.u[i], reference.u[i].data(), c.ny)) << "row " << i;
        }
    }
}

} // namespace
