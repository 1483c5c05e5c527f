// A 64-bit FNV-1a fingerprint of a rank's field, for bit-for-bit comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fnv1a.hpp"
#include "problem/local_grid.hpp"

namespace heat2d {

// FNV-1a of rows 0 to rows - 1 of g, each row's cols doubles in memory order.
std::uint64_t grid_digest(const grid& g) noexcept;

// 16 lower-case hex digits.
std::string hex_digest(std::uint64_t h);

// Collective over MPI_COMM_WORLD: rank 0 writes every rank's digest of u, in
// rank order, one line each ("rank R digest HHHHHHHHHHHHHHHH"), to `out`.
void print_rank_digests(std::FILE* out, const grid& u, std::int32_t my_id, std::int32_t p);

} // namespace heat2d
