// SHA-256 (FIPS 180-4), by which rank-meter tells that the program it is to
// run is the one its run pinned. A small implementation of its own, so that
// the meter links nothing but the C and C++ libraries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace heat2d {

class sha256 {
  public:
    using digest = std::array<std::uint8_t, 32>;

    // Adds `n` bytes of the message.
    void update(const void* bytes, std::size_t n);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

    // The message's digest; the object is spent after it.
    digest finish();

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t message_bytes_ = 0;
};

// A digest as 64 lower-case hex digits, as sha256sum prints it.
std::string hex_digest(const sha256::digest& d);

// The hex digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The hex digest of everything in the file open at `fd`, read from its start
// (pread: the descriptor's offset stays); none when reading fails, with
// errno telling why.
std::optional<std::string> sha256_hex_of_file(int fd);

} // namespace heat2d
