// One rank's block of the grid and its initial fill.
#include "problem/local_grid.hpp"

#include <utility>

#include "problem/conditions.hpp"

namespace heat2d {

namespace {

// A block's rows: its own nx + 1 and a ghost row on either side.
std::int32_t block_rows(const run_parameters& rp) noexcept {
    return rp.nx + 3;
}

// What make_grid asks for: the row pointers and the rows.
std::int64_t grid_bytes(std::int64_t rows, std::int64_t cols) noexcept {
    return rows * static_cast<std::int64_t>(sizeof(double*)) +
           rows * cols * static_cast<std::int64_t>(sizeof(double));
}

} // namespace

grid::grid(grid&& other) noexcept
    : row(std::exchange(other.row, nullptr)), rows(std::exchange(other.rows, 0)),
      cols(std::exchange(other.cols, 0)) {}

grid& grid::operator=(grid&& other) noexcept {
    if (this != &other) {
        grid old(std::move(*this));
        row = std::exchange(other.row, nullptr);
        rows = std::exchange(other.rows, 0);
        cols = std::exchange(other.cols, 0);
    }
    return *this;
}

grid::~grid() {
    if (row == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < rows; ++i) {
        release_aligned(row[i]);
    }
    release_aligned(static_cast<void*>(row));
}

grid make_grid(std::int32_t rows, std::int32_t cols) {
    if (rows < 0) {
        throw std::bad_array_new_length();
    }
    grid g;
    g.cols = cols;
    const std::size_t pointer_bytes =
        checked_byte_count(static_cast<std::size_t>(rows), sizeof(double*));
    g.row = static_cast<double**>(allocate_aligned(pointer_bytes));
    // Null out every pointer first so that a failure part-way leaves a grid
    // whose destructor frees exactly the rows that were made.
    for (std::int32_t i = 0; i < rows; ++i) {
        g.row[i] = nullptr;
    }
    g.rows = rows;
    for (std::int32_t i = 0; i < rows; ++i) {
        g.row[i] = allocate_doubles(cols).release();
    }
    return g;
}

local_grid make_local_grid(const run_parameters& rp, std::int32_t my_id) {
    const std::int32_t nx = rp.nx;
    const std::int32_t ny = rp.ny;
    local_grid lg;

    // Each product is rounded before the sum that takes it and the sums run
    // left to right; this fixes every bit of the coordinates, including the
    // last-place differences between a ghost row and the neighbour's own row.
    lg.x = allocate_doubles(block_rows(rp));
    for (std::int32_t i = 0; i <= nx + 2; ++i) {
        lg.x[i] = ((static_cast<double>(i - 1) * rp.hx + rp.x0) +
                   static_cast<double>(my_id * nx) * rp.hx) +
                  static_cast<double>(my_id) * rp.hx;
    }

    lg.y = allocate_doubles(ny);
    for (std::int32_t j = 0; j < ny; ++j) {
        lg.y[j] = static_cast<double>(j) * rp.hy + rp.y0;
    }

    lg.u = make_grid(block_rows(rp), ny);
    lg.u_new = make_grid(block_rows(rp), ny);

    // Ghost rows are filled from their own coordinates, not from neighbours;
    // edge values are first applied by the first pass.
    for (std::int32_t i = 0; i <= nx + 2; ++i) {
        double* ui = lg.u[i];
        for (std::int32_t j = 0; j < ny; ++j) {
            ui[j] = initial_condition(lg.x[i], lg.y[j]);
        }
    }
    return lg;
}

std::int64_t local_grid_bytes(const run_parameters& rp) noexcept {
    const std::int64_t rows = block_rows(rp);
    const std::int64_t coordinates = rows + rp.ny;
    return 2 * grid_bytes(rows, rp.ny) + coordinates * static_cast<std::int64_t>(sizeof(double));
}

} // namespace heat2d
