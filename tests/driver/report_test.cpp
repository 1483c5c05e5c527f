// The report line: whole clicks with six zero decimals, and seconds carried
// through single precision.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>

#include "report.hpp"

namespace {

// What print_report writes, caught in memory.
std::string printed(const heat2d::report_values& values) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (out == nullptr) {
        return "open_memstream failed";
    }
    heat2d::print_report(out, values);
    std::fclose(out);
    std::string line(text, size);
    std::free(text);
    return line;
}

TEST(Report, LineForClickCounts) {
    struct row {
        long clicks;
        const char* line;
    };
    const row rows[] = {
        {0, "It took me 0.000000 clicks (0.000000 seconds).\n"},
        {123456, "It took me 123456.000000 clicks (123.456001 seconds).\n"},
        {1234567, "It took me 1234567.000000 clicks (1234.567017 seconds).\n"},
        {16777216, "It took me 16777216.000000 clicks (16777.216797 seconds).\n"},
        {16777217, "It took me 16777217.000000 clicks (16777.216797 seconds).\n"},
    };
    for (const row& r : rows) {
        // The origin of the readings does not matter, only their difference.
        for (long origin : {0L, 987654321L}) {
            const heat2d::report_values v = heat2d::make_report(origin, origin + r.clicks);
            EXPECT_EQ(printed(v), r.line) << r.clicks;
        }
    }
}

TEST(Report, ClockCountsElapsedMilliseconds) {
    const std::clock_t a = heat2d::elapsed_clicks();
    // A sleeping process uses no processor time: only an elapsed-time clock
    // moves by the length of the sleep.
    timespec pause{0, 30 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const std::clock_t b = heat2d::elapsed_clicks();
    EXPECT_GE(b - a, 29);
    EXPECT_LT(b - a, 5000);
}

} // namespace
