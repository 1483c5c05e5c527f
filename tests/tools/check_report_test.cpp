// The pre-run check's verdicts and how it says them: a difference from the
// serial reference fails, one from the known digests alone is another math
// library's last bit, and no known digests is said with the file's range;
// the memory warnings for a host whose ranks will not fit.
#include <gtest/gtest.h>

#include <string>

#include "check_report.hpp"

namespace {

using heat2d::comparison;

// Builds check reports by hand, without running a check, and tests the text, JSON and exit status
// made from them. a_case and a_rank make the parts, a_report joins them into a three-rank report,
// and the tests then change the fields they are about. Expected output is given as fragments
// searched for with has(), so wording outside a fragment can change without failing a test.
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

// Only available memory is set here; the control group limit keeps its default. A test that needs
// a limit, or no available figure, sets the field afterwards.
heat2d::rank_facts a_rank(std::int32_t rank, const char* host, std::int64_t available) {
    heat2d::rank_facts f;
    f.rank = rank;
    f.host = host;
    f.pid = 100 + rank;
    f.cpus = "0-3";
    f.memory.available = available;
    return f;
}

// Ranks 0 and 1 share host a and rank 2 is alone on b, so at 1 GB per rank a needs 2 GB and b 1
// GB. No duration is set, and the failing row of Verdicts expects it to print as 0.0 s.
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

// An empty part is found in any text, so a table row with "" for its fragment puts no demand on
// the wording.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CheckReport, Verdicts) {
    struct row {
        std::vector<heat2d::case_result> cases;
        comparison reference, known;
        int status;
        const char* says;
    };
    // One case is enough to settle the overall result: a differ in y outweighs a match in x, and
    // so does a none. In the last row the differing ranks {1} and {1, 2} are merged, so the
    // message names ranks 1 and 2 once, followed by both cases.
    const row rows[] = {
        {{a_case("x", comparison::match, comparison::match),
          a_case("y", comparison::match, comparison::match)},
         comparison::match,
         comparison::match,
         0,
         "; they are the known digests."},
        {{a_case("x", comparison::match, comparison::match),
          a_case("y", comparison::match, comparison::differ, {}, {0, 2})},
         comparison::match,
         comparison::differ,
         0,
         "the known digests differ (ranks 0 and 2 in y). The serial reference"},
        {{a_case("x", comparison::match, comparison::none),
          a_case("y", comparison::match, comparison::none)},
         comparison::match,
         comparison::none,
         0,
         "no known digests for 3 ranks (/opt/share/heat2d/known-digests has 2 to 128 ranks)."},
        {{a_case("x", comparison::match, comparison::match),
          a_case("y", comparison::match, comparison::none)},
         comparison::match,
         comparison::none,
         0,
         "no known digests for 3 ranks"},
        {{a_case("x", comparison::differ, comparison::match, {1}),
          a_case("y", comparison::differ, comparison::differ, {1, 2}, {1})},
         comparison::differ,
         comparison::differ,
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
        // The last row also differs from the known digests, but there the reference differs too,
        // so the harmless explanation must not appear beside the failure.
        EXPECT_EQ(has(text, "another math library's last bit"),
                  r.known == comparison::differ && r.status == 0);
        const std::string json = heat2d::check_json(report);
        // The fragment spans both keys, so it fixes their order and spacing in the JSON as well as
        // the names of the results.
        EXPECT_TRUE(has(json, std::string("\"reference\": \"") +
                                  heat2d::comparison_name(r.reference) + "\", \"known\": \"" +
                                  heat2d::comparison_name(r.known) + "\""))
            << json;
    }
}

TEST(CheckReport, NoKnownDigestFile) {
    heat2d::check_report r = a_report({a_case("x", comparison::match, comparison::none)});
    r.known_file.clear();
    EXPECT_TRUE(has(heat2d::check_text(r), "no known-digest file was found."));
    EXPECT_TRUE(has(heat2d::check_json(r), "\"known_file\": null"));
    // The file name is still empty here: a recorded problem must be reported in place of the
    // message that no file was found.
    r.known_problem = "cannot read /x";
    EXPECT_TRUE(has(heat2d::check_text(r), "no known digests to compare with: cannot read /x."));
}

// Host a holds two ranks of 1 GB each; it fits in 8 GB available, not in a
// control group limit of 1.5 GB, nor in 1.9 GB available.
TEST(CheckReport, MemoryWarnings) {
    struct row {
        std::optional<std::int64_t> available, limit;
        bool warned;
        const char* says;
    };
    const row rows[] = {
        {8'000'000'000, std::nullopt, false, ""},
        {8'000'000'000, 1'500'000'000, true,
         "need 2.00 GB, more than the 1.50 GB its control group allows"},
        {1'900'000'000, std::nullopt, true, "need 2.00 GB, more than the 1.90 GB it has available"},
        {std::nullopt, std::nullopt, false, ""},
    };
    for (const row& w : rows) {
        heat2d::check_report r = a_report({a_case("x", comparison::match, comparison::match)});
        // Rank 0 keeps its 8 GB and no limit, so a warning appears only if the facts of the host's
        // second rank count too. In the last row rank 1 knows neither figure, and that must not
        // cause a warning.
        r.rank_info[1].memory.available = w.available;
        r.rank_info[1].memory.cgroup_limit = w.limit;
        const std::string text = heat2d::check_text(r);
        SCOPED_TRACE(text);
        EXPECT_EQ(has(text, "warning: the full run's 2 ranks on a need"), w.warned);
        EXPECT_TRUE(has(text, w.says));
        // Host b needs 1 GB of its 8 GB in every row, so a shortage on a must not spill over to
        // it.
        EXPECT_FALSE(has(text, " on b need"));
    }
}

} // namespace
