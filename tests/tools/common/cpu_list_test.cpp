// CPU lists as Linux writes them: read back into sets, and written the way
// Linux writes them, so that a list the meter writes and one it read from
// /proc compare as text.
#include <gtest/gtest.h>

#include "common/cpu_list.hpp"

namespace {

using heat2d::format_cpu_list;
using heat2d::parse_cpu_list;

TEST(CpuList, Parse) {
    struct row {
        const char* text;
        std::optional<std::vector<int>> cpus;
    };
    const row rows[] = {
        {"0-3,8", std::vector<int>{0, 1, 2, 3, 8}},
        {"3,11", std::vector<int>{3, 11}},
        {"8,0-1,1", std::vector<int>{0, 1, 8}}, // any order, overlaps
        {"0-14\n", std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"", std::vector<int>{}},
        {" 5 ", std::vector<int>{5}},
        {"3-1", std::nullopt},
        {"1,,2", std::nullopt},
        {"1,", std::nullopt},
        {"-1", std::nullopt},
        {"1-", std::nullopt},
        {"a", std::nullopt},
        {"1 2", std::nullopt},
        {"1-2-3", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("'") + r.text + "'");
        EXPECT_EQ(parse_cpu_list(r.text), r.cpus);
    }
}

TEST(CpuList, FormatAsLinuxDoes) {
    EXPECT_EQ(format_cpu_list({0, 1, 2, 3, 8}), "0-3,8");
    EXPECT_EQ(format_cpu_list({11, 3}), "3,11");
    EXPECT_EQ(format_cpu_list({0, 1}), "0-1");
    EXPECT_EQ(format_cpu_list({5, 5, 6, 9, 10, 11, 2}), "2,5-6,9-11");
    EXPECT_EQ(format_cpu_list({}), "");
    // Whatever Linux wrote reads back to itself.
    for (const char* text : {"0-14", "0,2,4", "1-2,7-9,31"}) {
        EXPECT_EQ(format_cpu_list(parse_cpu_list(text).value()), text);
    }
}

} // namespace
