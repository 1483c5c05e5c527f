// The build stamp's JSON, made at compile time (build_stamp.cpp): one object
// on one line in the bytes json_writer.hpp writes at run time for the same
// values, ", " between members and ": " after a key, quotes and backslashes
// escaped. The stamp's values are printable ASCII, so no other byte needs
// escaping; tests/tools/common/json_writer_test.cpp holds the two writers to
// the same bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace heat2d {

// Text within a bound that the stamp never reaches (a stamp too long for it
// stops the compilation: the write past the end is no constant expression).
struct stamp_text {
    char bytes[2048] = {};
    std::size_t size = 0;
    bool in_object = false;

    constexpr void add(std::string_view s) {
        for (const char c : s) {
            bytes[size++] = c;
        }
    }
    // `s` as a JSON string.
    constexpr void add_string(std::string_view s) {
        add("\"");
        for (const char c : s) {
            if (c == '"' || c == '\\') {
                add("\\");
            }
            bytes[size++] = c;
        }
        add("\"");
    }
    // The next member of the object, the first one opening it.
    constexpr void add_key(std::string_view key, std::string_view value) {
        add(in_object ? ", \"" : "{\"");
        in_object = true;
        add(key);
        add("\": ");
        add_string(value);
    }
    constexpr std::string_view text() const { return {bytes, size}; }
};

} // namespace heat2d
