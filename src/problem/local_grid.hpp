// One rank's block of the grid: coordinates, the current level `u` with a
// ghost row on either side, and the next level `u_new`.
#pragma once

#include <cstdint>

#include "problem/allocation.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// An array of row pointers, each row its own aligned contiguous array of
// `cols` doubles. Owns its rows; movable, not copyable.
struct grid {
    double** row = nullptr;
    std::int32_t rows = 0;
    std::int32_t cols = 0;

    grid() = default;
    grid(const grid&) = delete;
    grid& operator=(const grid&) = delete;
    grid(grid&& other) noexcept;
    grid& operator=(grid&& other) noexcept;
    ~grid();

    double* operator[](std::int32_t i) const noexcept { return row[i]; }
};

// Allocates the pointer array, then rows 0 to rows - 1 in order. The values
// are left uninitialised.
grid make_grid(std::int32_t rows, std::int32_t cols);

struct local_grid {
    double_array x; // nx + 3 row coordinates, x[i] for local row i
    double_array y; // ny column coordinates
    grid u;         // rows 0 and nx + 2 are ghost rows, 1 to nx + 1 the rank's own
    grid u_new;     // written only in the own rows
};

// Builds rank my_id's block and fills every row of `u`, ghost rows included,
// with the initial field at the rows' own coordinates.
local_grid make_local_grid(const run_parameters& rp, std::int32_t my_id);

// The bytes that make_local_grid asks the allocator for: both grids' rows and
// row pointers, and the coordinates (not the allocator's own bookkeeping).
std::int64_t local_grid_bytes(const run_parameters& rp) noexcept;

} // namespace heat2d
