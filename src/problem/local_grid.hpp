// One rank's block of the grid: coordinates, the current level `u` with a
// ghost row on either side, and the next level `u_new`.
#pragma once

#include <cstdint>
#include <vector>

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
    // True only while every own row of u_new holds the bits of the same row
    // of u. explicit_step leaves the grids so and sets it; it is false after
    // setup, where u_new is uninitialised. While it is true the step may
    // leave a value of u_new unwritten when its new value has the bits of
    // the old one in u, since u_new holds those already: once the field
    // stands still that saves almost every store to u_new. Anything else that
    // writes an own row of u or u_new must call own_rows_written, or the next
    // step would trust a copy that no longer holds.
    bool u_new_mirrors_u = false;
    // The step's notes, for two rows at a time, of which vectors of a row
    // took new values: the commit of the row then touches only those. Room
    // for ny + 2 notes per row, more than any vector width needs.
    std::vector<std::uint8_t> changed_vectors;
};

// To be called by any code other than explicit_step that writes own rows of
// lg.u or lg.u_new (tests, tools, the separate phases): the next step then
// writes every own value of u_new again.
inline void own_rows_written(local_grid& lg) noexcept {
    lg.u_new_mirrors_u = false;
}

// Builds rank my_id's block and fills every row of `u`, ghost rows included,
// with the initial field at the rows' own coordinates.
local_grid make_local_grid(const run_parameters& rp, std::int32_t my_id);

} // namespace heat2d
