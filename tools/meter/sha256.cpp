// SHA-256 as FIPS 180-4 defines it: 64-byte blocks, big-endian words, the
// message padded with a one bit, zeros and its length in bits.
#include "sha256.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace heat2d {

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined; the calls here use 2 to 25.
constexpr std::uint32_t rotate_right(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

} // namespace

// Mixes one block into state_. `block` must have 64 readable bytes, which update ensures by
// calling it only with a full buffer.
void sha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t t = 0; t < 16; ++t) {
        // Building the word by shifts gives the same result on any byte order: 61 62 63 80 becomes
        // 0x61626380. The bytes are widened to unsigned first, as a shift by 24 in int could reach
        // the sign bit.
        w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16 |
               std::uint32_t{block[4 * t + 2]} << 8 | std::uint32_t{block[4 * t + 3]};
    }
    // Each word needs words up to 16 places back, so they are filled in ascending order. The
    // unsigned sums wrap modulo 2^32, as the algorithm requires.
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 =
            rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 =
            rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // These are copies, not references: state_ must keep its old values until they are added at
    // the end.
    auto [a, b, c, d, e, f, g, h] = state_;
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choice + round_constants[t] + w[t];
        const std::uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        // The shift runs from h down so that each variable takes its neighbour's old value; in the
        // other order one value would spread through them all.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> next = {a, b, c, d, e, f, g, h};
    for (std::size_t k = 0; k < state_.size(); ++k) {
        // Adding to the earlier state, not replacing it, chains this block to those before it.
        state_[k] += next[k];
    }
}

// The message may come in pieces of any size with the same digest. 100 bytes into an empty buffer
// compress one block and leave 36 pending; on return fewer than 64 are pending.
void sha256::update(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    message_bytes_ += n;
    while (n > 0) {
        const std::size_t take = std::min(n, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        n -= take;
        if (pending_size_ == pending_.size()) {
            compress(pending_.data());
            pending_size_ = 0;
        }
    }
}

sha256::digest sha256::finish() {
    // Taken before the padding goes in, because update counts padding bytes as well.
    const std::uint64_t bits = message_bytes_ * 8;
    const std::uint8_t one_bit = 0x80;
    update(&one_bit, 1);
    const std::uint8_t zero = 0;
    // Stops 8 bytes short of a full block, the room the length needs. A 3-byte message has 4
    // pending after 0x80 and gets 52 zeros; with 60 bytes, 3 zeros complete that block and 56 more
    // start another.
    while (pending_size_ != 56) {
        update(&zero, 1);
    }
    std::array<std::uint8_t, 8> length{};
    for (std::size_t k = 0; k < length.size(); ++k) {
        length[k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
    }
    // Fills the block to 64 bytes, so update compresses it and state_ is final when read below.
    update(length.data(), length.size());
    digest out{};
    for (std::size_t k = 0; k < state_.size(); ++k) {
        for (std::size_t b = 0; b < 4; ++b) {
            out[4 * k + b] = static_cast<std::uint8_t>(state_[k] >> (24 - 8 * b));
        }
    }
    return out;
}

std::string hex_digest(const sha256::digest& d) {
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : d) {
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    sha256 h;
    h.update(bytes);
    return hex_digest(h.finish());
}

std::optional<std::string> sha256_hex_of_file(int fd) {
    sha256 h;
    std::vector<char> chunk(std::size_t{1} << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
        // An interrupted read is repeated at the same offset, as nothing has been hashed from it.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return hex_digest(h.finish());
        }
        h.update(chunk.data(), static_cast<std::size_t>(n));
        // A short read is fine: only n bytes were hashed, and the next read starts right after
        // them.
        at += n;
    }
}

} // namespace heat2d
