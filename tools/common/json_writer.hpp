// JSON as every record of the tools is written: on one line, an object's
// members in the order they are added, ", " between items and ": " after a
// key; numbers as the shortest text that reads back as the same double, and
// null for NaN and the infinities, which JSON lacks; strings with quotes,
// backslashes and control characters escaped and every other byte as it is
// (UTF-8 passes through).
//
//   json_object().add("rank", 3).add("host", "a").add("cores", cores).text()
//     -> {"rank": 3, "host": "a", "cores": ["0,8", "1,9"]}
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heat2d {

// `text` as a JSON string, quoted.
std::string json_string(std::string_view text);

// A number as the shortest text that reads back as the same double; null
// for NaN and the infinities.
std::string json_number(double value);

class json_value;

// An object, its members in the order they are added.
class json_object {
  public:
    json_object& add(std::string_view key, const json_value& value);

    std::string text() const { return "{" + members_ + "}"; }

  private:
    std::string members_;
};

// A value's JSON text, made from what the records hold: a string, a whole
// number, a double, a yes or no, null (std::nullopt), an optional (null
// where empty), a vector (an array of its items) or an object.
class json_value {
  public:
    json_value(std::nullopt_t) : text_("null") {}
    json_value(bool yes) : text_(yes ? "true" : "false") {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) json_value(T n) : text_(std::to_string(n)) {}
    json_value(double x) : text_(json_number(x)) {}
    json_value(std::string_view s) : text_(json_string(s)) {}
    json_value(const char* s) : json_value(std::string_view(s)) {}
    json_value(const std::string& s) : json_value(std::string_view(s)) {}
    json_value(const json_object& o) : text_(o.text()) {}
    template <class T>
    json_value(const std::optional<T>& v)
        : json_value(v ? json_value(*v) : json_value(std::nullopt)) {}
    template <class T> json_value(const std::vector<T>& items) : text_("[") {
        for (std::size_t k = 0; k < items.size(); ++k) {
            text_ += (k == 0 ? "" : ", ") + json_value(items[k]).text();
        }
        text_ += "]";
    }

    const std::string& text() const noexcept { return text_; }

  private:
    std::string text_;
};

} // namespace heat2d
