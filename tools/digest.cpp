// A 64-bit FNV-1a fingerprint of a rank's field.
#include "digest.hpp"

#include <cstdio>

namespace heat2d {

// The hash so far goes in as `h` and comes back, so data hashed in pieces, in order, gives the
// same result as in one call.
std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t bytes) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < bytes; ++k) {
        h ^= p[k];
        h *= fnv_prime;
    }
    return h;
}

std::uint64_t grid_digest(const grid& g) noexcept {
    std::uint64_t h = fnv_offset_basis;
    const std::size_t row_bytes = static_cast<std::size_t>(g.cols) * sizeof(double);
    // Row order matters, and values count by their bytes: 0.0 and -0.0 differ.
    for (std::int32_t i = 0; i < g.rows; ++i) {
        h = fnv1a(h, g[i], row_bytes);
    }
    return h;
}

std::string hex_digest(std::uint64_t h) {
    // Sixteen digits, zero-padded, and the NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

} // namespace heat2d
