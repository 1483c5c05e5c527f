// Sets of CPUs in Linux's list form.
#include "common/cpu_list.hpp"

#include <algorithm>
#include <charconv>

namespace heat2d {

namespace {

// A CPU's number at the start of `text`, which it then leaves behind.
std::optional<int> take_number(std::string_view& text) {
    // from_chars accepts a minus sign, so "-3" parses as a number and is refused by the test for n
    // < 0. On failure the text is left as it was.
    int n = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc{} || n < 0) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return n;
}

// One item of a list, "a" or "a-b", added to `cpus`; false for anything else.
bool take_item(std::string_view item, std::vector<int>& cpus) {
    const auto first = take_number(item);
    if (!first) {
        return false;
    }
    int last = *first;
    if (!item.empty() && item.front() == '-') {
        item.remove_prefix(1);
        const auto end = take_number(item);
        // A range that runs backwards, "5-3", is refused; "3-3" is one CPU.
        if (!end || *end < *first) {
            return false;
        }
        last = *end;
    }
    // Whatever follows the number or range, as in "0-3x", makes the item invalid, and nothing has
    // been added to cpus yet.
    if (!item.empty()) {
        return false;
    }
    for (int c = *first; c <= last; ++c) {
        cpus.push_back(c);
    }
    return true;
}

} // namespace

std::optional<std::vector<int>> parse_cpu_list(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    std::vector<int> cpus;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos, and the item is all that remains. An empty item, as
        // in "0,,1", fails here because it has no number.
        if (!take_item(text.substr(0, comma), cpus)) {
            return std::nullopt;
        }
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // The loop would otherwise end on the empty rest and accept "0," as complete.
        if (comma != std::string_view::npos && text.empty()) {
            return std::nullopt; // a trailing comma
        }
    }
    // Items may overlap or come in any order: "8,0-3,2" becomes 0, 1, 2, 3, 8.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

std::string format_cpu_list(std::vector<int> cpus) {
    // The search for runs compares neighbours only, so it needs increasing order, and a duplicate
    // would cut a run in two.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    std::string out;
    for (std::size_t k = 0; k < cpus.size();) {
        std::size_t end = k;
        // For 0, 1, 2, 3, 8 the first run ends at index 3 and gives "0-3"; the next starts at
        // index 4 and gives ",8".
        while (end + 1 < cpus.size() && cpus[end + 1] == cpus[end] + 1) {
            ++end;
        }
        if (!out.empty()) {
            out += ',';
        }
        out += std::to_string(cpus[k]);
        if (end > k) {
            out += '-';
            out += std::to_string(cpus[end]);
        }
        k = end + 1;
    }
    return out;
}

} // namespace heat2d
