// The pieces of JSON text that the tools' records are written with.
#pragma once

#include <string>
#include <string_view>

namespace heat2d {

// `text` as a JSON string, quoted, with quotes, backslashes and control
// characters escaped.
std::string json_string(std::string_view text);

// A number as the shortest text that reads back as the same double; null for
// NaN and the infinities, which JSON lacks.
std::string json_number(double value);

} // namespace heat2d
