// Sets of CPUs in the list form that Linux reads and writes them in
// (Cpus_allowed_list, thread_siblings_list, taskset -c): "0-3,8".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace heat2d {

// The CPUs of a list, in increasing order without duplicates; none for a
// text that is no such list. Blanks around the list (a file's line end) are
// allowed; "" is the empty set.
std::optional<std::vector<int>> parse_cpu_list(std::string_view text);

// The list of `cpus` (any order, duplicates allowed) as Linux writes it:
// every run of consecutive CPUs as "a-b", "0-3,8", "0-1".
std::string format_cpu_list(std::vector<int> cpus);

} // namespace heat2d
