// JSON as every record of the tools is written.
#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace heat2d {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up would be negative and wrongly
        // pass the test for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(u));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string json_number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    // to_chars writes no terminating NUL, so the string's end comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

json_object& json_object::add(std::string_view key, const json_value& value) {
    // Keys are not checked for duplicates; adding one twice writes it twice.
    members_ += (members_.empty() ? "" : ", ") + json_string(key) + ": " + value.text();
    return *this;
}

} // namespace heat2d
