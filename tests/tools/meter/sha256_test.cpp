// rank-meter's SHA-256 against the test vectors of FIPS 180-4's examples
// (and of the padding's edges, where the length field falls in the same or
// the next block), whole or fed in pieces that cross the blocks.
#include <gtest/gtest.h>

#include <string>

#include "sha256.hpp"

namespace {

// Both tests run over one table of these: the first hashes each message in a single call, the
// second feeds it piecewise, and both must give the same lowercase hex text.
struct vector_case {
    std::string message;
    const char* digest;
};

// Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block exactly,
// 56 spills into a second, and 64 leaves the padding a block of its own.
const vector_case vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
     "opqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, Vectors) {
    for (const vector_case& v : vectors) {
        // Cut to 60 characters, so a failure doesn't print the million-byte message.
        SCOPED_TRACE(v.message.substr(0, 60) + " (" + std::to_string(v.message.size()) + " bytes)");
        EXPECT_EQ(heat2d::sha256_hex(v.message), v.digest);
    }
}

TEST(Sha256, InPieces) {
    for (const vector_case& v : vectors) {
        // 63 and 65 drift against the 64-byte block by one byte per piece; 4096 spans 64 whole
        // blocks at once.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63},
                                        std::size_t{65}, std::size_t{4096}}) {
            SCOPED_TRACE(std::to_string(v.message.size()) + " bytes in pieces of " +
                         std::to_string(piece));
            heat2d::sha256 h;
            // The empty message skips this loop, so finish() runs without any update().
            for (std::size_t at = 0; at < v.message.size(); at += piece) {
                // substr shortens the last piece to what remains.
                h.update(std::string_view(v.message).substr(at, piece));
            }
            EXPECT_EQ(heat2d::hex_digest(h.finish()), v.digest);
        }
    }
}

} // namespace
