// The tools' numeric options: the range that a refusal names is the range
// that is taken, to its ends, for each option of each kind of tool; and the
// rules that join --passes and --warmup.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/tool_options.hpp"

namespace {

// A tool that runs passes (as heat2d-probe) and one that times them (as
// heat2d-bench).
const heat2d::option_spec runs_passes{.default_passes = 1};
const heat2d::option_spec times_passes{.default_passes = 48,
                                       .accepts_json = true,
                                       .accepts_seconds = true,
                                       .default_warmup = 200,
                                       .min_passes = 1,
                                       .max_passes = heat2d::max_sample_passes};

// What parsing the arguments says: nothing, or what is wrong.
std::optional<std::string> parse(const heat2d::option_spec& rules, std::vector<std::string> args) {
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    heat2d::tool_options out;
    return heat2d::parse_tool_options(static_cast<int>(argv.size()), argv.data(), rules, out);
}

TEST(ToolOptions, RefusalsNameTheRangeTaken) {
    struct row {
        const heat2d::option_spec& rules;
        const char* flag;
        const char* beyond; // a value past the top of the range
        std::int64_t least, most;
    };
    const row rows[] = {
        {runs_passes, "--nx", "4294967296", 0, 2147483644},
        {runs_passes, "--ny", "1", 2, 2147483647},
        {runs_passes, "--passes", "2147483648", 0, 2147483647},
        {runs_passes, "--depth", "65", 1, 64},
        {runs_passes, "--panel", "2147483648", 0, 2147483647},
        {times_passes, "--passes", "200001", 1, 200000},
        {times_passes, "--depth", "0", 1, 64},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.flag << " " << r.beyond);
        const std::optional<std::string> refusal = parse(r.rules, {r.flag, r.beyond});
        ASSERT_TRUE(refusal);
        long long least = -1;
        long long most = -1;
        char value[32] = {};
        const std::string format = "option " + std::string(r.flag) +
                                   " needs a whole number from %lld to %lld, not '%31[^']'";
        ASSERT_EQ(std::sscanf(refusal->c_str(), format.c_str(), &least, &most, value), 3)
            << *refusal;
        EXPECT_STREQ(value, r.beyond);
        EXPECT_EQ(least, r.least);
        EXPECT_EQ(most, r.most);
        // Both ends are taken, and nothing just outside them.
        EXPECT_FALSE(parse(r.rules, {r.flag, std::to_string(least)}));
        EXPECT_FALSE(parse(r.rules, {r.flag, std::to_string(most)}));
        EXPECT_TRUE(parse(r.rules, {r.flag, std::to_string(least - 1)}));
        EXPECT_TRUE(parse(r.rules, {r.flag, std::to_string(most + 1)}));
    }
}

// The warm-up and the timed passes (or a sample's most) must keep their
// pass numbers within 32 bits.
TEST(ToolOptions, PassesAndWarmupWithin32Bits) {
    const char* too_large = "options --passes and --warmup are too large for 32-bit pass numbers";
    struct row {
        std::vector<std::string> args;
        const char* refusal; // nullptr: taken
    };
    const row rows[] = {
        {{"--warmup", "2147483599"}, nullptr}, // and the default 48 passes
        {{"--warmup", "2147483600"}, too_large},
        {{"--passes", "200000", "--warmup", "2147283647"}, nullptr},
        {{"--passes", "200000", "--warmup", "2147283648"}, too_large},
        {{"--seconds", "1", "--warmup", "2147283647"}, nullptr},
        {{"--seconds", "1", "--warmup", "2147283648"}, too_large},
        {{"--seconds", "1", "--passes", "5"},
         "options --passes and --seconds exclude each other: "
         "give one"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        const std::optional<std::string> refusal = parse(times_passes, r.args);
        if (r.refusal == nullptr) {
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(*refusal, r.refusal);
        }
    }
}

} // namespace
