// The run's one line of output: elapsed clicks (milliseconds) and seconds.
#pragma once

#include <cstdio>
#include <ctime>

namespace heat2d {

inline constexpr const char* report_format = "It took me %f clicks (%f seconds).\n";

struct report_values {
    double clicks; // a whole number of milliseconds
    float seconds; // clicks / 1000 in single precision, as the report has always shown it
};

// The difference is taken in clock_t, then converted; the seconds are formed
// in single precision so that e.g. 123456 clicks show as 123.456001 s.
report_values make_report(std::clock_t start_clock, std::clock_t end_clock) noexcept;

// The report line, as printf writes it with report_format: the clicks as a
// double, the seconds widened from single precision.
void print_report(std::FILE* out, const report_values& values);

// A reading of an elapsed wall-clock time source in whole milliseconds
// (std::clock would count processor time and does not serve).
std::clock_t elapsed_clicks() noexcept;

} // namespace heat2d
