// The known-digest file: its lines read back as they were written, its range
// of job sizes and what made it; a malformed line is named by number.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "probe/known_digests.hpp"

namespace {

class KnownDigests : public testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkstemp puts the name it chose in place of the X's.
        char name[] = "/tmp/heat2d-known-digests-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Only the name is needed from here on: read() opens the file again by its path.
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    heat2d::known_digests_read read(const std::string& text) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read back. Opening it truncates, so each call replaces the text of
        // the one before.
        std::ofstream(path_) << text;
        return heat2d::read_known_digests(path_);
    }

    std::string path_;
};

constexpr heat2d::case_size grid{20, 101, 23};

TEST_F(KnownDigests, ReadsWhatItWrites) {
    // The small second value checks that a digest is padded with zeros to sixteen digits.
    const std::vector<std::uint64_t> two = {0x1b2d6ab2bea09389, 0x00000000000000ff};
    const std::vector<std::uint64_t> three = {1, 2, 0xffffffffffffffff};
    // The same grid appears at two job sizes, with an empty line between them that the reader has
    // to pass over, and a second grid shares a job size with the first.
    const auto r = read(heat2d::known_digests_header() + heat2d::known_digests_line(grid, two) +
                        "\n\n" + heat2d::known_digests_line(grid, three) + "\n" +
                        heat2d::known_digests_line({17, 203, 150}, two) + "\n");
    ASSERT_TRUE(r.file) << r.error;
    EXPECT_EQ(heat2d::known_digests_line(grid, two),
              "20x101x23 2 1b2d6ab2bea09389 00000000000000ff");
    ASSERT_NE(heat2d::find_known(*r.file, grid, 2), nullptr);
    EXPECT_EQ(*heat2d::find_known(*r.file, grid, 2), two);
    EXPECT_EQ(*heat2d::find_known(*r.file, grid, 3), three);
    // A lookup needs both grid and job size to match: 4 ranks were not written for this grid, and
    // the next grid differs only in its last number.
    EXPECT_EQ(heat2d::find_known(*r.file, grid, 4), nullptr);
    EXPECT_EQ(heat2d::find_known(*r.file, {20, 101, 24}, 2), nullptr);
    // The range spans the lines of both grids, whose job sizes are 2, 3 and 2.
    EXPECT_EQ(r.file->fewest_ranks, 2);
    EXPECT_EQ(r.file->most_ranks, 3);
    EXPECT_NE(r.file->made_with.find("glibc "), std::string::npos) << r.file->made_with;
}

TEST_F(KnownDigests, MalformedLines) {
    // The last line has as many digests as it announces, none, so it is the job size of 0 itself
    // that must be refused.
    const char* const lines[] = {
        "20x101x23 2 1b2d6ab2bea09389",                       // one digest short
        "20x101x23 2 1b2d6ab2bea09389 00ff 1b2d6ab2bea09389", // a digest too short
        "20x101x23 2 1b2d6ab2bea09389 1B2D6AB2BEA09389",      // upper case
        "20x101x23 two 1b2d6ab2bea09389 1b2d6ab2bea09389",    // no job size
        "20x101x23 0",                                        // no ranks
    };
    for (const char* line : lines) {
        // The comment line ahead puts the bad line second, so the expected number 2 shows that
        // comments count as lines.
        const auto r = read(std::string("# a comment\n") + line + "\n");
        EXPECT_FALSE(r.file) << line;
        EXPECT_EQ(r.error, path_ + ":2: not 'GRID P DIGESTS'") << line;
    }
    EXPECT_EQ(heat2d::read_known_digests(path_ + ".none").error, "cannot read " + path_ + ".none");
}

} // namespace
