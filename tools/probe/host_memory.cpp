// Whether the full run's ranks fit in each host's memory.
#include "probe/host_memory.hpp"

#include <algorithm>

namespace heat2d {

namespace {

// The smaller of the two, where either is known.
std::optional<std::int64_t> least(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    // If one figure is missing the other is returned, and if both are, the result is empty, so an
    // unknown figure never counts as 0 bytes.
    if (!a || !b) {
        return a ? a : b;
    }
    return std::min(*a, *b);
}

// The room a rank's control group leaves it; none without a limit.
std::optional<std::int64_t> cgroup_room(const memory_facts& m) {
    if (!m.cgroup_limit) {
        return std::nullopt;
    }
    // A limit of 8 GB with 3 GB in use leaves 5 GB. Unknown usage counts as 0, leaving the whole
    // limit, and usage above the limit gives a negative room.
    return *m.cgroup_limit - m.cgroup_usage.value_or(0);
}

} // namespace

std::vector<host_memory> host_memory_of(const std::vector<rank_facts>& ranks,
                                        std::int64_t bytes_per_rank) {
    std::vector<host_memory> hosts;
    for (const rank_facts& f : ranks) {
        auto h = std::find_if(hosts.begin(), hosts.end(),
                              [&](const host_memory& m) { return m.host == f.host; });
        if (h == hosts.end()) {
            host_memory first;
            first.host = f.host;
            first.bytes_per_rank = bytes_per_rank;
            // Inserting may move the vector's elements, so h is taken anew from insert.
            h = hosts.insert(hosts.end(), first);
        }
        ++h->ranks;
        // Both figures start empty, so the first known one is taken as it is and later ones can
        // only lower it.
        h->available = least(h->available, f.memory.available);
        h->cgroup_room = least(h->cgroup_room, cgroup_room(f.memory));
    }
    return hosts;
}

json_object host_memory_json(const host_memory& h) {
    // The list is empty exactly when fits() is true, as both rest on the same two tests.
    std::vector<std::string> short_of;
    if (h.short_of_available()) {
        short_of.push_back("available_bytes");
    }
    if (h.short_of_cgroup_room()) {
        short_of.push_back("cgroup_room_bytes");
    }
    return json_object()
        .add("host", h.host)
        .add("ranks", h.ranks)
        .add("bytes_per_rank", h.bytes_per_rank)
        .add("needed_bytes", h.needed())
        .add("available_bytes", h.available)
        .add("cgroup_room_bytes", h.cgroup_room)
        .add("fits", h.fits())
        .add("short_of", short_of);
}

} // namespace heat2d
