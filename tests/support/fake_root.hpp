// A made-up root of the file system, a temporary directory in which a test
// writes the /proc and /sys files a reader under test is to find, removed
// with the test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace heat2d::testing_support {

class fake_root : public ::testing::Test {
  protected:
    using files = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override {
        char name[] = "/tmp/heat2d-fake-root-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // `text` as the file at `path` under the root.
    void write(const std::string& path, const std::string& text) const {
        const std::filesystem::path file = root_ / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // An empty root with only `all` in it.
    void lay(const files& all) const {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        for (const auto& [path, text] : all) {
            write(path, text);
        }
    }

    std::filesystem::path root_;
};

} // namespace heat2d::testing_support
