// The run's one line of output and the clock behind it.
#include "report.hpp"

#include <cstdio>
#include <time.h>

namespace heat2d {

report_values make_report(std::clock_t start_clock, std::clock_t end_clock) noexcept {
    report_values values{};
    const std::clock_t difference = end_clock - start_clock;
    values.clicks = static_cast<double>(difference);
    // Above 2^24 a float cannot hold every whole number, so 16777217 clicks become 16777216 before
    // the division.
    const float clicks_single = static_cast<float>(values.clicks);
    values.seconds = clicks_single / 1000.0f;
    return values;
}

void print_report(std::FILE* out, const report_values& values) {
    std::fprintf(out, report_format, values.clicks, static_cast<double>(values.seconds));
}

std::clock_t elapsed_clicks() noexcept {
    timespec now{};
    // Setting the system's date does not move this clock, but its origin is arbitrary, so only
    // differences between readings mean anything.
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Part milliseconds are cut off: 12 s and 345678901 ns give 12345.
    return static_cast<std::clock_t>(now.tv_sec) * 1000 +
           static_cast<std::clock_t>(now.tv_nsec / 1000000);
}

} // namespace heat2d
