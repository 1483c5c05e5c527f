// Write access to a block's two grids, for making new levels, and the only
// way to change the block's mirror. It sits beside rank_block, which keeps
// both private and befriends it, so that the block and its one writer are
// read together and the steps above them use both.
#pragma once

#include <cstdint>

#include "problem/local_grid.hpp"
#include "problem/rank_block.hpp"

namespace heat2d {

// Taking a writer withdraws the block's mirror, since any write may break it,
// and remembers whether it was there; set_mirrored() sets it again once every
// own row of u_new holds the bits of the same row of u. A writer dropped
// without it leaves the mirror withdrawn, so that the next step writes every
// own value of u_new again.
class level_writer {
  public:
    explicit level_writer(rank_block& b) noexcept : b_(b), mirrored_before_(b.mirrored_) {
        b.mirrored_ = false;
    }
    level_writer(const level_writer&) = delete;
    level_writer& operator=(const level_writer&) = delete;

    // Whether u_new mirrored u when the writer was taken: a new value with
    // the bits of its old one is then in u_new already.
    bool mirrored_before() const noexcept { return mirrored_before_; }

    const rank_block& block() const noexcept { return b_; }
    double* u(std::int32_t i) const noexcept { return b_.lg_.u[i]; }
    double* u_new(std::int32_t i) const noexcept { return b_.lg_.u_new[i]; }
    // Both grids whole, for writers that fill them (the bench's copies).
    local_grid& grids() const noexcept { return b_.lg_; }

    void set_mirrored() noexcept { b_.mirrored_ = true; }

  private:
    rank_block& b_;
    bool mirrored_before_;
};

} // namespace heat2d
