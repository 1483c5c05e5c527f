// Overflow-checked, 64-byte aligned array allocation for the grids, the
// coordinate arrays and the exchange's staging rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace heat2d {

// Rows start on a cache-line (and AVX-512 vector) boundary.
inline constexpr std::size_t row_alignment = 64;

// count * element_size, or SIZE_MAX when the product does not fit in
// std::size_t. No allocator satisfies a request of SIZE_MAX bytes.
std::size_t checked_byte_count(std::size_t count, std::size_t element_size) noexcept;

// Returns row_alignment-aligned storage for `bytes` bytes. A request that no
// allocator can satisfy (SIZE_MAX above all) throws std::bad_alloc, or a type
// derived from it; nothing is ever returned null.
void* allocate_aligned(std::size_t bytes);
void release_aligned(void* block) noexcept;

struct aligned_release {
    void operator()(double* block) const noexcept { release_aligned(block); }
};

// An owned, aligned, uninitialised array of doubles.
using double_array = std::unique_ptr<double[], aligned_release>;

// Allocates `count` doubles; a negative count or one whose byte size wraps
// throws like an exhausted heap.
double_array allocate_doubles(std::int64_t count);

} // namespace heat2d
