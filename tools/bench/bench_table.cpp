// heat2d-bench's table of figures and its JSON form.
#include "bench/bench_table.hpp"

#include <algorithm>
#include <stdexcept>

#include "common/json_writer.hpp"

namespace heat2d {

// Keeps the figures in one vector and finds a key by scanning it from the front. add() refuses a
// key already held, so a scan has at most one match. The typed readers look a figure up through
// at() and check its kind in as(), while format_json() walks the vector directly. A reference from
// text() or per_rank() points into that vector, so a later add() can leave it dangling.
void figure_table::add(std::string key, figure_value value) {
    if (holds(key)) {
        throw std::logic_error("the bench's record has the key '" + key + "' twice");
    }
    figures_.push_back({std::move(key), std::move(value)});
}

bool figure_table::holds(std::string_view key) const noexcept {
    return std::any_of(figures_.begin(), figures_.end(),
                       [&](const figure& f) { return f.key == key; });
}

const figure_value& figure_table::at(std::string_view key) const {
    const auto f = std::find_if(figures_.begin(), figures_.end(),
                                [&](const figure& g) { return g.key == key; });
    if (f == figures_.end()) {
        throw std::logic_error("the bench's record has no key '" + std::string(key) + "'");
    }
    return f->value;
}

template <class T> const T& figure_table::as(std::string_view key) const {
    const T* value = std::get_if<T>(&at(key));
    // A missing key has already thrown in at(), so null here means only that the variant holds
    // another kind.
    if (value == nullptr) {
        throw std::logic_error("the bench's record holds another kind of figure under '" +
                               std::string(key) + "'");
    }
    return *value;
}

double figure_table::number(std::string_view key) const {
    // A count of 12 reads as 12.0; beyond 2^53 the conversion may round.
    if (const auto* n = std::get_if<std::int64_t>(&at(key))) {
        return static_cast<double>(*n);
    }
    return as<double>(key);
}

std::int64_t figure_table::count(std::string_view key) const {
    return as<std::int64_t>(key);
}

bool figure_table::flag(std::string_view key) const {
    return as<bool>(key);
}

const std::string& figure_table::text(std::string_view key) const {
    return as<std::string>(key);
}

const std::vector<double>& figure_table::per_rank(std::string_view key) const {
    return as<std::vector<double>>(key);
}

std::string format_json(const figure_table& table) {
    json_object record;
    for (const figure& f : table.figures()) {
        // The visitor passes the held type on, so a count reaches json_value as an integer, not as
        // a double.
        record.add(f.key, std::visit([](const auto& v) { return json_value(v); }, f.value));
    }
    return record.text();
}

} // namespace heat2d
