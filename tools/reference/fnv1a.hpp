// The 64-bit FNV-1a hash behind every digest of a field, the program's and
// the serial reference's alike. It lives with the reference, which compiles
// it with its own flags; integer work, the same bits under any flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace heat2d {

inline constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;

// Folds `bytes` bytes into the running hash `h`.
std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t bytes) noexcept;

} // namespace heat2d
