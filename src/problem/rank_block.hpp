// One rank's part of the grid as every pass sees it: its local_grid, its own
// rows 1 .. n (n = nx + 1) between ghost rows 0 and n + 1, the edge of the
// square its role makes it hold, its neighbours, and what the step knows of
// its two grids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d {

// A side of a block: towards rank my_id - 1 (row 0) or rank my_id + 1 (row n + 1).
enum class side { left, right };

class level_writer;

// Room for the step's notes of a row of `width` columns: one per column and
// three more, more than a row of any vector width needs.
constexpr std::size_t notes_per_row(std::int32_t width) noexcept {
    return static_cast<std::size_t>(width) + 3;
}

// The bytes a rank_block of these parameters asks the allocator for: its
// local_grid and the step's notes.
std::int64_t rank_block_bytes(const run_parameters& rp) noexcept;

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
    bool has_neighbour(side s) const noexcept { return s == side::left ? my_id_ > 0 : !last_; }
    std::int32_t neighbour(side s) const noexcept {
        return s == side::left ? my_id_ - 1 : my_id_ + 1;
    }

    // Rows 0 .. n + 1 of u, rows 1 .. n of u_new, and x[i] of row i.
    const double* u(std::int32_t i) const noexcept { return lg_.u[i]; }
    const double* u_new(std::int32_t i) const noexcept { return lg_.u_new[i]; }
    double x(std::int32_t i) const noexcept { return lg_.x[i]; }
    const local_grid& grids() const noexcept { return lg_; }

    // The exchange's rows on a side: the own row the neighbour gets (row 1
    // or n) and the ghost row its row goes into (row 0 or n + 1). Ghost rows
    // take no part in what the step knows of the own rows.
    const double* edge_of(side s) const noexcept { return lg_.u[s == side::left ? 1 : n_]; }
    double* ghost_of(side s) noexcept { return lg_.u[s == side::left ? 0 : n_ + 1]; }

    // True only while every own row of u_new holds the bits of the same row
    // of u. Only a level_writer changes it.
    bool u_new_mirrors_u() const noexcept { return mirrored_; }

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
    // The step's notes of which vectors of a row took new values, for two
    // rows at a time.
    std::vector<std::uint8_t> notes_;
};

// Write access to the own rows of both grids, for making new levels. Taking
// it withdraws the block's claim that u_new mirrors u, since any write may
// break it, and remembers whether the claim held; levels_agree() makes the
// claim again once every own row of u_new holds the bits of the same row of
// u. A writer dropped without it leaves the claim withdrawn, so that the next
// step writes every own value of u_new again.
class level_writer {
  public:
    explicit level_writer(rank_block& b) noexcept : b_(b), held_(b.mirrored_) {
        b.mirrored_ = false;
    }
    level_writer(const level_writer&) = delete;
    level_writer& operator=(const level_writer&) = delete;

    // Whether u_new mirrored u when the writer was taken: a new value with
    // the bits of its old one is then in u_new already.
    bool u_new_mirrored() const noexcept { return held_; }

    const rank_block& block() const noexcept { return b_; }
    double* u(std::int32_t i) const noexcept { return b_.lg_.u[i]; }
    double* u_new(std::int32_t i) const noexcept { return b_.lg_.u_new[i]; }
    // Both grids whole, for writers that fill them (tests and tools).
    local_grid& grids() const noexcept { return b_.lg_; }
    // The notes of row i, shared with row i + 2.
    std::uint8_t* notes(std::int32_t i) const noexcept {
        return b_.notes_.data() + (i % 2) * (b_.notes_.size() / 2);
    }

    void levels_agree() noexcept { b_.mirrored_ = true; }

  private:
    rank_block& b_;
    bool held_;
};

} // namespace heat2d
