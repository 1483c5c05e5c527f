// Whether the full run's ranks fit in each host's memory: per host, its
// ranks, what a rank of the full run asks for, the least memory available
// and the least room under a control group's limit (the limit less the
// group's usage) that its ranks saw, and whether they fit in both. The
// pre-run check's record and its text say this one verdict; heat2d-run
// reads it from the record and stops a run that does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.hpp"
#include "probe/rank_facts.hpp"

namespace heat2d {

struct host_memory {
    std::string host;
    std::int32_t ranks = 0;
    std::int64_t bytes_per_rank = 0;
    std::optional<std::int64_t> available;   // the least MemAvailable of its ranks
    std::optional<std::int64_t> cgroup_room; // the least limit - usage; none: no limit

    std::int64_t needed() const noexcept { return bytes_per_rank * ranks; }
    bool short_of_available() const noexcept { return available && needed() > *available; }
    bool short_of_cgroup_room() const noexcept { return cgroup_room && needed() > *cgroup_room; }
    bool fits() const noexcept { return !short_of_available() && !short_of_cgroup_room(); }
};

// The hosts of `ranks` in the order of their first rank, each with the
// figures its ranks saw, for ranks that each ask for `bytes_per_rank`.
std::vector<host_memory> host_memory_of(const std::vector<rank_facts>& ranks,
                                        std::int64_t bytes_per_rank);

// One JSON object: host, ranks, bytes_per_rank, needed_bytes,
// available_bytes, cgroup_room_bytes (null where unknown or unlimited),
// fits, short_of (the names of the figures the need exceeds).
json_object host_memory_json(const host_memory& h);

} // namespace heat2d
