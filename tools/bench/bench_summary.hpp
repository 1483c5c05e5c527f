// heat2d-bench's texts for people, written from the record's table: the
// summary of the headline figures, and with --per-rank what tells the ranks
// apart (the slowest rank's step and a line per rank). The JSON record holds
// every figure.
#pragma once

#include <string>

#include "bench/bench_table.hpp"

namespace heat2d {

// A rough wall-clock span for people: "850 ms", "12.3 s", "4 min 10 s",
// "3 h 25 min", "2 d 5 h".
std::string format_duration(double seconds);

// The summary: the run, then labelled lines of its headline figures and
// any warning, ending in a newline.
std::string format_summary(const figure_table& record);

// The slowest rank's step against its core's in-cache speed, then one line
// per rank: its step's parts, its in-cache step's speed and its step over its
// step bound.
std::string format_per_rank(const figure_table& record);

} // namespace heat2d
