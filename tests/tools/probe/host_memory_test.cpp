// The memory verdict of each host: its ranks grouped in the order of their
// first rank, the least memory available and the least room under a control
// group's limit (the limit less the usage, the limit alone where no usage is
// told) its ranks saw, and whether they fit: the need against both, a
// figure not known limiting nothing.
#include <gtest/gtest.h>

#include "probe/host_memory.hpp"

namespace {

using std::nullopt;
using maybe = std::optional<std::int64_t>;

// The three figures are placed in memory by position, in the order available, limit, usage. They
// share one type, so a swap here or in that struct would still compile and only show as wrong
// verdicts.
heat2d::rank_facts a_rank(const char* host, maybe available, maybe limit, maybe usage) {
    heat2d::rank_facts f;
    f.host = host;
    f.memory = {available, limit, usage};
    return f;
}

TEST(HostMemory, HostsAndTheirLeastFigures) {
    // The hosts are interleaved and not in alphabetical order, so neither sorting them nor merging
    // only neighbouring ranks would give the expected b, a, c.
    const std::vector<heat2d::rank_facts> ranks = {
        a_rank("b", 9000, nullopt, nullopt), a_rank("a", 7000, 5000, 1000),
        a_rank("b", 8000, nullopt, 300), a_rank("a", 7500, 6000, nullopt),
        a_rank("c", nullopt, nullopt, nullopt)};
    const std::vector<heat2d::host_memory> hosts = heat2d::host_memory_of(ranks, 2000);
    // The loop below indexes rows by the number of hosts returned, so a wrong count has to stop
    // the test here, before it reads past the table.
    ASSERT_EQ(hosts.size(), 3u);
    struct row {
        const char* host;
        std::int32_t ranks;
        maybe available, room;
    };
    // For a, the least available is min(7000, 7500) = 7000 and the least room is min(5000 - 1000,
    // 6000) = 4000, the second rank's limit standing alone for want of a usage. For b, a usage of
    // 300 without a limit gives no room figure.
    const row rows[] = {{"b", 2, 8000, nullopt}, {"a", 2, 7000, 4000}, {"c", 1, nullopt, nullopt}};
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        SCOPED_TRACE(rows[k].host);
        EXPECT_EQ(hosts[k].host, rows[k].host);
        EXPECT_EQ(hosts[k].ranks, rows[k].ranks);
        EXPECT_EQ(hosts[k].bytes_per_rank, 2000);
        EXPECT_EQ(hosts[k].needed(), 2000 * rows[k].ranks);
        EXPECT_EQ(hosts[k].available, rows[k].available);
        EXPECT_EQ(hosts[k].cgroup_room, rows[k].room);
    }
}

// Two ranks of 1000 bytes each: 2000 needed.
TEST(HostMemory, Verdicts) {
    struct row {
        const char* name;
        maybe available, limit, usage;
        bool short_of_available, short_of_room;
        const char* json_end;
    };
    // The need is compared so that equality fits: 2000 against 2000 passes and 1999 falls short. A
    // limit of 3000 looks ample, but less the usage of 1500 it leaves 1500, under the 2000 needed.
    const row rows[] = {
        {"room to spare", 8000, nullopt, nullopt, false, false,
         "\"available_bytes\": 8000, \"cgroup_room_bytes\": null, \"fits\": true, "
         "\"short_of\": []}"},
        {"exactly what is needed", 2000, 2000, 0, false, false,
         "\"fits\": true, \"short_of\": []}"},
        {"too little available", 1999, nullopt, nullopt, true, false,
         "\"fits\": false, \"short_of\": [\"available_bytes\"]}"},
        {"a limit above the need, the usage leaves too little", 8000, 3000, 1500, false, true,
         "\"cgroup_room_bytes\": 1500, \"fits\": false, \"short_of\": [\"cgroup_room_bytes\"]}"},
        {"short of both", 1000, 1500, nullopt, true, true,
         "\"fits\": false, \"short_of\": [\"available_bytes\", \"cgroup_room_bytes\"]}"},
        {"nothing known", nullopt, nullopt, nullopt, false, false,
         "\"available_bytes\": null, \"cgroup_room_bytes\": null, \"fits\": true, "
         "\"short_of\": []}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both ranks carry the same figures, so the host's least values are the row's own and only
        // the need doubles.
        const auto hosts = heat2d::host_memory_of({a_rank("n1", r.available, r.limit, r.usage),
                                                   a_rank("n1", r.available, r.limit, r.usage)},
                                                  1000);
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0].short_of_available(), r.short_of_available);
        EXPECT_EQ(hosts[0].short_of_cgroup_room(), r.short_of_room);
        EXPECT_EQ(hosts[0].fits(), !r.short_of_available && !r.short_of_room);
        const std::string json = heat2d::host_memory_json(hosts[0]).text();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test of the prefix.
        EXPECT_EQ(json.rfind("{\"host\": \"n1\", \"ranks\": 2, \"bytes_per_rank\": 1000, "
                             "\"needed_bytes\": 2000, ",
                             0),
                  0u)
            << json;
        // The size is checked first because the subtraction is unsigned and would wrap for a text
        // shorter than the expected ending.
        EXPECT_TRUE(json.size() >= std::string(r.json_end).size() &&
                    json.compare(json.size() - std::string(r.json_end).size(), std::string::npos,
                                 r.json_end) == 0)
            << json;
    }
}

} // namespace
