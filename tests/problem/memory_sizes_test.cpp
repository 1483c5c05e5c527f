// The sizes behind the full run's memory that heat2d-probe --check reports
// are what the program asks the allocator for: this test binary counts every
// operator new while a rank's block and its pass plan are made,
// for a table of blocks and shapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "groups/group_shape.hpp"
#include "pass_plan.hpp"
#include "problem/rank_block.hpp"

namespace {

bool counting = false;
std::size_t counted = 0;

void* take(std::size_t bytes, std::size_t alignment) {
    if (counting) {
        counted += bytes;
    }
    const std::size_t size = (bytes + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, size == 0 ? alignment : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The bytes asked for while `make` runs.
template <class Make> std::int64_t bytes_asked(Make make) {
    counted = 0;
    counting = true;
    make();
    counting = false;
    return static_cast<std::int64_t>(counted);
}

} // namespace

void* operator new(std::size_t bytes) {
    return take(bytes, alignof(std::max_align_t));
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    return take(bytes, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

TEST(MemorySizes, WhatTheProgramAsksFor) {
    struct row {
        std::int32_t p, nx, ny, depth, panel;
    };
    const row rows[] = {
        {2, 40, 1000, 1, 0}, {3, 40, 1000, 8, 64},  {5, 17, 203, 5, 0},
        {4, 0, 37, 1, 0},    {2, 100, 77, 16, 128},
    };
    for (const row& r : rows) {
        heat2d::run_parameters rp = heat2d::make_run_parameters(r.p);
        rp.nx = r.nx;
        rp.ny = r.ny;
        const heat2d::group_shape shape = heat2d::forced_shape(rp, r.depth, r.panel);
        SCOPED_TRACE(testing::Message()
                     << "p " << r.p << ", nx " << r.nx << ", ny " << r.ny << ", depth " << r.depth);
        EXPECT_EQ(bytes_asked([&] { heat2d::rank_block b(rp, 1, r.p); }),
                  heat2d::local_grid_bytes(rp));
        const heat2d::rank_block b(rp, 1, r.p);
        EXPECT_EQ(bytes_asked([&] { heat2d::pass_plan plan(b, shape); }),
                  heat2d::pass_plan_bytes(rp, shape));
    }
}

} // namespace
