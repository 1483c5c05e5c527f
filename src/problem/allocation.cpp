// Overflow-checked, 64-byte aligned array allocation.
#include "problem/allocation.hpp"

#include <limits>
#include <new>

namespace heat2d {

std::size_t checked_byte_count(std::size_t count, std::size_t element_size) noexcept {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    if (element_size != 0 && count > max / element_size) {
        return max;
    }
    return count * element_size;
}

void* allocate_aligned(std::size_t bytes) {
    // A wrapped size would be turned into SIZE_MAX by checked_byte_count; fail
    // it here so that every allocator (sanitizer runtimes included) reports it
    // the same way, as an allocation failure rather than a diagnostic abort.
    if (bytes == std::numeric_limits<std::size_t>::max()) {
        throw std::bad_array_new_length();
    }
    return ::operator new (bytes == 0 ? 1 : bytes, std::align_val_t{row_alignment});
}

void release_aligned(void* block) noexcept {
    if (block != nullptr) {
        ::operator delete (block, std::align_val_t{row_alignment});
    }
}

double_array allocate_doubles(std::int64_t count) {
    if (count < 0) {
        throw std::bad_array_new_length();
    }
    const std::size_t bytes = checked_byte_count(static_cast<std::size_t>(count), sizeof(double));
    return double_array(static_cast<double*>(allocate_aligned(bytes)));
}

} // namespace heat2d
