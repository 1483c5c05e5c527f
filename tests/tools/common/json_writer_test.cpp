// The JSON writer of the tools' records: strings escaped as JSON needs and
// no more, numbers in their shortest exact text or null, and objects and
// arrays with their members in the order given and the records' separators;
// and the build stamp's JSON, made at compile time, in the writer's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.hpp"
#include "common/stamp_text.hpp"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(JsonWriter, Texts) {
    EXPECT_EQ(heat2d::json_string("plain"), "\"plain\"");
    EXPECT_EQ(heat2d::json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(heat2d::json_string("Xeon\xc2\xae"), "\"Xeon\xc2\xae\""); // UTF-8 passes through

    struct row {
        double value;
        const char* text;
    };
    const row rows[] = {
        {0.1, "0.1"},     {3.0, "3"},        {-2.5, "-2.5"},
        {1e-05, "1e-05"}, {1e300, "1e+300"}, {0.1 + 0.2, "0.30000000000000004"},
        {inf, "null"},    {-inf, "null"},    {nan, "null"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(heat2d::json_number(r.value), r.text) << r.value;
        if (std::isfinite(r.value)) {
            EXPECT_EQ(std::strtod(r.text, nullptr), r.value);
        }
    }
}

// Each kind of value a record holds, as the member of an object.
TEST(JsonWriter, Values) {
    struct row {
        heat2d::json_value value;
        const char* text;
    };
    const std::optional<std::string> no_text;
    const row rows[] = {
        {"a \"b\"", "\"a \\\"b\\\"\""},
        {std::string("\x7f\t"), "\"\x7f\\u0009\""}, // DEL is no control character here
        {std::int32_t{-7}, "-7"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::size_t{18}, "18"},
        {2.0, "2"},
        {-0.0, "-0"},
        {5e-324, "5e-324"},
        {nan, "null"},
        {true, "true"},
        {false, "false"},
        {std::nullopt, "null"},
        {no_text, "null"},
        {std::optional<std::string>("x"), "\"x\""},
        {std::optional<std::int64_t>(3), "3"},
        {std::optional<double>(inf), "null"},
        {std::vector<double>{}, "[]"},
        {std::vector<double>{1.5, nan, 1e21}, "[1.5, null, 1e+21]"},
        {std::vector<std::int32_t>{0, 2}, "[0, 2]"},
        {std::vector<std::string>{"0,8", "1"}, "[\"0,8\", \"1\"]"},
        {heat2d::json_object(), "{}"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.value.text(), r.text);
        EXPECT_EQ(heat2d::json_object().add("k", r.value).text(),
                  std::string("{\"k\": ") + r.text + "}");
    }
}

// Members in the order added, a key given twice kept twice (the records'
// own code keeps their keys apart), objects within objects and arrays.
TEST(JsonWriter, Objects) {
    const heat2d::json_object inner = heat2d::json_object().add("z", 1).add("a", "q\"");
    const std::vector<heat2d::json_object> list = {inner, heat2d::json_object()};
    EXPECT_EQ(heat2d::json_object()
                  .add("b", 2)
                  .add("a\n", inner)
                  .add("b", list)
                  .add("", std::vector<heat2d::json_object>{})
                  .text(),
              "{\"b\": 2, \"a\\u000a\": {\"z\": 1, \"a\": \"q\\\"\"}, "
              "\"b\": [{\"z\": 1, \"a\": \"q\\\"\"}, {}], \"\": []}");
}

// Members like the stamp's own, and the quotes and backslashes it escapes.
struct member {
    const char* key;
    const char* value;
};
constexpr member stamp_members[] = {
    {"program", "heat2d-probe"},
    {"flags", "-O3 -ffp-contract=off -march=native"},
    {"compiler", "GNU 12.2.0"},
    {"quoted", "a \"b\" c\\d\\"},
    {"empty", ""},
};

constexpr heat2d::stamp_text stamp_of_members() {
    heat2d::stamp_text s;
    for (const member& m : stamp_members) {
        s.add_key(m.key, m.value);
    }
    s.add("}");
    return s;
}

TEST(JsonWriter, StampTextIsTheWritersBytes) {
    // Made by the compiler, as build_stamp.cpp makes the stamp.
    constexpr heat2d::stamp_text stamp = stamp_of_members();
    heat2d::json_object written;
    for (const member& m : stamp_members) {
        written.add(m.key, m.value);
    }
    EXPECT_EQ(std::string(stamp.text()), written.text());
}

} // namespace
