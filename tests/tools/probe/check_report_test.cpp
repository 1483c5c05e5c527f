// The pre-run check's verdicts and how it says them: a difference from the
// serial reference fails; one from the known digests alone is another math
// library's last bit where the initial field (level 0) differs already, and
// fails where it is the known one; no known digests is said with the file's
// range; the record's level 0 and the reference's flags; the memory verdict
// of each host in the record and a warning in the text for a host whose
// ranks will not fit.
#include <gtest/gtest.h>

#include <string>

#include "probe/check_report.hpp"

namespace {

using heat2d::comparison;

heat2d::case_result a_case(const char* name, comparison reference, comparison known,
                           std::vector<std::int32_t> reference_differ = {},
                           std::vector<std::int32_t> known_differ = {}) {
    heat2d::case_result c;
    c.name = name;
    c.reference = reference;
    c.known = known;
    c.reference_differ = std::move(reference_differ);
    c.known_differ = std::move(known_differ);
    return c;
}

heat2d::rank_facts a_rank(std::int32_t rank, const char* host, std::int64_t available) {
    heat2d::rank_facts f;
    f.rank = rank;
    f.host = host;
    f.pid = 100 + rank;
    f.cpus = "0-3";
    f.memory.available = available;
    return f;
}

heat2d::check_report a_report(std::vector<heat2d::case_result> cases) {
    heat2d::check_report r;
    r.ranks = 3;
    r.cases = std::move(cases);
    r.rank_info = {a_rank(0, "a", 8'000'000'000), a_rank(1, "a", 8'000'000'000),
                   a_rank(2, "b", 8'000'000'000)};
    r.full_run_bytes_per_rank = 1'000'000'000;
    r.known_file = "/opt/share/heat2d/known-digests";
    r.known_made_with = "glibc 2.36";
    r.known_fewest_ranks = 2;
    r.known_most_ranks = 128;
    return r;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Case c with its level 0 compared with the known level 0.
heat2d::case_result at_level_0(heat2d::case_result c, comparison initial,
                               std::vector<std::int32_t> initial_differ = {}) {
    c.known_initial = initial;
    c.known_initial_differ = std::move(initial_differ);
    return c;
}

TEST(CheckReport, Verdicts) {
    using heat2d::known_outcome;
    const comparison match = comparison::match;
    const comparison differ = comparison::differ;
    const comparison none = comparison::none;
    struct row {
        std::vector<heat2d::case_result> cases;
        comparison reference;
        known_outcome known;
        int status;
        const char* says;
    };
    const row rows[] = {
        {{at_level_0(a_case("x", match, match), match),
          at_level_0(a_case("y", match, match), match)},
         match,
         known_outcome::match,
         0,
         "; they are the known digests."},
        // The initial field differs already: the platform's sine and cosine.
        {{at_level_0(a_case("x", match, match), match),
          at_level_0(a_case("y", match, differ, {}, {0, 2}), differ, {0})},
         match,
         known_outcome::initial,
         0,
         "the known digests differ (ranks 0 and 2 in y), and the initial field (level 0) already "
         "differs from the known one (ranks 0 in y). The serial reference"},
        // ... on a rank of another case: it is the job's initial field.
        {{at_level_0(a_case("x", match, match), differ, {1}),
          at_level_0(a_case("y", match, differ, {}, {2}), match)},
         match,
         known_outcome::initial,
         0,
         "the known digests differ (ranks 2 in y), and the initial field (level 0) already "
         "differs from the known one (ranks 1 in x)."},
        // ... where no later level shows it (a ghost row the first pass
        // overwrites).
        {{at_level_0(a_case("x", match, match), differ, {0}),
          at_level_0(a_case("y", match, match), match)},
         match,
         known_outcome::initial,
         0,
         "the known digests differ (ranks 0 in x), and the initial field"},
        // The initial field is the known one and a later level is not.
        {{at_level_0(a_case("x", match, match), match),
          at_level_0(a_case("y", match, differ, {}, {0, 2}), match)},
         match,
         known_outcome::differ,
         1,
         "FAILED (0.0 s): every rank computed the serial reference's bits in every case, but "
         "ranks 0 and 2 in y differ from the known digests, while the initial field (level 0) is "
         "the known one on every rank: the difference starts in the passes"},
        // No known level 0 to show where a difference starts.
        {{at_level_0(a_case("x", match, match), none),
          at_level_0(a_case("y", match, differ, {}, {1}), none)},
         match,
         known_outcome::differ,
         1,
         "ranks 1 in y differ from the known digests, and the known digests have no initial "
         "field (level 0) for every case"},
        {{at_level_0(a_case("x", match, none), none), at_level_0(a_case("y", match, none), none)},
         match,
         known_outcome::none,
         0,
         "no known digests for 3 ranks (/opt/share/heat2d/known-digests has 2 to 128 ranks)."},
        {{at_level_0(a_case("x", match, match), match), at_level_0(a_case("y", match, none), none)},
         match,
         known_outcome::none,
         0,
         "no known digests for 3 ranks"},
        {{at_level_0(a_case("x", differ, match, {1}), match),
          at_level_0(a_case("y", differ, differ, {1, 2}, {1}), match)},
         differ,
         known_outcome::differ,
         1,
         "FAILED (0.0 s): ranks 1 and 2 in x, y computed other bits than the serial reference"},
    };
    for (const row& r : rows) {
        const heat2d::check_report report = a_report(r.cases);
        const std::string text = heat2d::check_text(report);
        SCOPED_TRACE(text);
        EXPECT_EQ(heat2d::overall_reference(report), r.reference);
        EXPECT_EQ(heat2d::overall_known(report), r.known);
        EXPECT_EQ(heat2d::check_exit_status(report), r.status);
        EXPECT_TRUE(has(text, r.says));
        EXPECT_EQ(has(text, "FAILED"), r.status != 0);
        EXPECT_EQ(has(text, "another math library's last bit"), r.known == known_outcome::initial);
        const std::string json = heat2d::check_json(report);
        EXPECT_TRUE(has(json, std::string("\"reference\": \"") +
                                  heat2d::comparison_name(r.reference) + "\", \"known\": \"" +
                                  heat2d::known_outcome_name(r.known) + "\""))
            << json;
    }
}

// Each case's level 0 and the reference's own flags in the record.
TEST(CheckReport, JsonLevel0AndReferenceBuild) {
    heat2d::check_report r = a_report({at_level_0(
        a_case("x", comparison::match, comparison::differ, {}, {2}), comparison::differ, {1, 2})});
    r.reference = {"-O2 -ffp-contract=off -fno-fast-math", "GNU 12.2.0"};
    const std::string json = heat2d::check_json(r);
    EXPECT_TRUE(has(json, "\"check_schema\": 3,")) << json;
    EXPECT_TRUE(has(json, "\"known\": \"differ\", \"known_initial\": \"differ\", "
                          "\"differing_ranks\": [], \"known_differing_ranks\": [2], "
                          "\"known_initial_differing_ranks\": [1, 2]}"))
        << json;
    EXPECT_TRUE(has(json, "\"reference_build\": {\"flags\": \"-O2 -ffp-contract=off "
                          "-fno-fast-math\", \"compiler\": \"GNU 12.2.0\"}"))
        << json;
    const std::string text = heat2d::check_text(r);
    EXPECT_TRUE(has(text, "serial reference: GNU 12.2.0, -O2 -ffp-contract=off -fno-fast-math"))
        << text;
    EXPECT_TRUE(has(text, "known differ (ranks 2), known level 0 differ (ranks 1 and 2)\n"))
        << text;
}

TEST(CheckReport, NoKnownDigestFile) {
    heat2d::check_report r = a_report({a_case("x", comparison::match, comparison::none)});
    r.known_file.clear();
    EXPECT_TRUE(has(heat2d::check_text(r), "no known-digest file was found."));
    EXPECT_TRUE(has(heat2d::check_json(r), "\"known_file\": null"));
    r.known_problem = "cannot read /x";
    EXPECT_TRUE(has(heat2d::check_text(r), "no known digests to compare with: cannot read /x."));
}

// Host a holds two ranks of 1 GB each; it fits in 8 GB available, not in a
// control group's room of 1.5 GB (a limit of 1.5 GB, or of 3 GB with 1.5 GB
// in use), nor in 1.9 GB available. The record and the text say the same.
TEST(CheckReport, Memory) {
    struct row {
        std::optional<std::int64_t> available, limit, usage;
        const char* says;
        const char* record;
    };
    const row rows[] = {
        {8'000'000'000, std::nullopt, std::nullopt, "",
         "\"available_bytes\": 8000000000, \"cgroup_room_bytes\": null, \"fits\": true, "
         "\"short_of\": []}"},
        {8'000'000'000, 1'500'000'000, std::nullopt,
         "need 2.00 GB, more than the 1.50 GB left under its control group's limit\n",
         "\"cgroup_room_bytes\": 1500000000, \"fits\": false, \"short_of\": "
         "[\"cgroup_room_bytes\"]}"},
        {8'000'000'000, 3'000'000'000, 1'500'000'000,
         "need 2.00 GB, more than the 1.50 GB left under its control group's limit\n",
         "\"cgroup_room_bytes\": 1500000000, \"fits\": false"},
        {1'900'000'000, std::nullopt, std::nullopt,
         "need 2.00 GB, more than the 1.90 GB it has available\n",
         "\"available_bytes\": 1900000000, \"cgroup_room_bytes\": null, \"fits\": false, "
         "\"short_of\": [\"available_bytes\"]}"},
        {std::nullopt, std::nullopt, std::nullopt, "", "\"fits\": true"},
    };
    for (const row& w : rows) {
        heat2d::check_report r = a_report({a_case("x", comparison::match, comparison::match)});
        r.rank_info[1].memory = {w.available, w.limit, w.usage};
        const std::string text = heat2d::check_text(r);
        const std::string json = heat2d::check_json(r);
        SCOPED_TRACE(text + json);
        EXPECT_EQ(has(text, "warning: the full run's 2 ranks on a need"), *w.says != '\0');
        EXPECT_TRUE(has(text, w.says));
        EXPECT_FALSE(has(text, " on b need"));
        EXPECT_TRUE(has(json, "\"memory\": [{\"host\": \"a\", \"ranks\": 2, \"bytes_per_rank\": "
                              "1000000000, \"needed_bytes\": 2000000000, "));
        EXPECT_TRUE(has(json, w.record));
        EXPECT_TRUE(has(json, "{\"host\": \"b\", \"ranks\": 1, \"bytes_per_rank\": 1000000000, "
                              "\"needed_bytes\": 1000000000, \"available_bytes\": 8000000000, "
                              "\"cgroup_room_bytes\": null, \"fits\": true, \"short_of\": []}]"));
    }
}

} // namespace
