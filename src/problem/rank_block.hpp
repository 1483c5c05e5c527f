// One rank's part of the grid as every pass sees it: its local_grid, its own
// rows 1 .. n (n = nx + 1) between ghost rows 0 and n + 1, the edge of the
// square its role makes it hold, its neighbours, and whether u_new mirrors u.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// A side of a block: towards rank my_id - 1 (row 0) or rank my_id + 1 (row n + 1).
enum class side { left, right };

// The only writer of both grids, beside this file (problem/level_writer.hpp).
class level_writer;

class rank_block {
  public:
    // Rank my_id's block of a job of p ranks, u filled with the initial field.
    rank_block(const run_parameters& rp, std::int32_t my_id, std::int32_t p);

    const run_parameters& parameters() const noexcept { return rp_; }
    std::int32_t my_id() const noexcept { return my_id_; }
    std::int32_t ranks() const noexcept { return p_; }
    // Own rows, 1 .. n; rows 0 and n + 1 are ghost rows.
    std::int32_t own_rows() const noexcept { return n_; }
    std::int32_t columns() const noexcept { return rp_.ny; }

    // The role, decided by testing my_id == 0 before my_id == p - 1: the
    // first rank holds the edge x = 0 in row 1, the last rank the edge x = 1
    // in row n, a middle rank no edge row (edge_row() is then 0, which is
    // never an own row).
    std::int32_t edge_row() const noexcept { return edge_row_; }
    double edge_x() const noexcept { return my_id_ == 0 ? 0.0 : 1.0; }
    // The first rank has no left neighbour, the last no right one; a rank of
    // a one-process job is the first rank and still names rank 1 on its right.
    bool has_neighbour(side sd) const noexcept { return sd == side::left ? my_id_ > 0 : !last_; }
    std::int32_t neighbour(side sd) const noexcept {
        return sd == side::left ? my_id_ - 1 : my_id_ + 1;
    }

    // Rows 0 .. n + 1 of u, rows 1 .. n of u_new, and x[i] of row i.
    const double* u(std::int32_t i) const noexcept { return lg_.u[i]; }
    const double* u_new(std::int32_t i) const noexcept { return lg_.u_new[i]; }
    double x(std::int32_t i) const noexcept { return lg_.x[i]; }
    const local_grid& grids() const noexcept { return lg_; }

    // The exchange's rows on a side: the outer row the neighbour gets (row 1
    // or n) and the ghost row its row goes into (row 0 or n + 1). Ghost rows
    // take no part in the mirror.
    const double* outer_row(side sd) const noexcept { return lg_.u[sd == side::left ? 1 : n_]; }
    double* ghost_row(side sd) noexcept { return lg_.u[sd == side::left ? 0 : n_ + 1]; }

    // The mirror: true only while every own row of u_new holds the bits of
    // the same row of u. Only a level_writer changes it.
    bool mirrored() const noexcept { return mirrored_; }

  private:
    friend class level_writer;

    run_parameters rp_;
    std::int32_t my_id_;
    std::int32_t p_;
    std::int32_t n_;
    std::int32_t edge_row_;
    bool last_;
    local_grid lg_;
    bool mirrored_ = false; // false after setup: u_new holds no values yet
};

} // namespace heat2d
