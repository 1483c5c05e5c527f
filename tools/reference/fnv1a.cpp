// The 64-bit FNV-1a hash behind every digest of a field.
#include "fnv1a.hpp"

namespace heat2d {

std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t bytes) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < bytes; ++k) {
        h ^= p[k];
        h *= fnv_prime;
    }
    return h;
}

} // namespace heat2d
