// heat2d-bench's record as one table: every figure of a run, in the order of
// the JSON record, under its key there. The record, the summary and the
// per-rank table are all written from it, so a figure is computed once and
// read by its key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace heat2d {

// A figure: a number (NaN where it could not be measured), a count or rank
// id, a yes or no, a text, or one number per rank in rank order.
using figure_value = std::variant<double, std::int64_t, bool, std::string, std::vector<double>>;

struct figure {
    std::string key;
    figure_value value;
};

class figure_table {
  public:
    // Appends a figure under a key that the table does not hold yet.
    void add(std::string key, figure_value value);

    // The figure under `key`, as the kind it was added as; a missing key or
    // another kind throws std::logic_error naming the key. number() also
    // takes a count.
    double number(std::string_view key) const;
    std::int64_t count(std::string_view key) const;
    bool flag(std::string_view key) const;
    const std::string& text(std::string_view key) const;
    const std::vector<double>& per_rank(std::string_view key) const;

    bool holds(std::string_view key) const noexcept;
    const std::vector<figure>& figures() const noexcept { return figures_; }

  private:
    const figure_value& at(std::string_view key) const;
    template <class T> const T& as(std::string_view key) const;

    std::vector<figure> figures_;
};

// The table as one JSON object on one line, its keys in the table's order,
// without a newline.
std::string format_json(const figure_table& table);

} // namespace heat2d
