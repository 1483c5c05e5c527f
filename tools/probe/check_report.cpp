// What heat2d-probe --check found, and how it says so.
#include "probe/check_report.hpp"

#include <cstdio>
#include <set>

#include "common/json_writer.hpp"
#include "probe/host_memory.hpp"

namespace heat2d {

namespace {

// Differ beats none beats match.
comparison overall(const check_report& r, comparison case_result::*field) {
    // With no cases at all the result stays match, since nothing in the loop lowers it.
    comparison all = comparison::match;
    for (const case_result& c : r.cases) {
        // Nothing outranks differ, so the scan can stop here. A none has to keep going, because a
        // later case may still differ: none, match, differ gives differ.
        if (c.*field == comparison::differ) {
            return comparison::differ;
        }
        if (c.*field == comparison::none) {
            all = comparison::none;
        }
    }
    return all;
}

// An empty list of known ranks goes with match as well as with none, so a reader of the record
// needs the name beside it to tell the two apart.
json_object case_json(const case_result& c) {
    return json_object()
        .add("name", c.name)
        .add("nx", c.nx)
        .add("ny", c.ny)
        .add("passes", c.passes)
        .add("depth", c.depth)
        .add("panel", c.panel)
        .add("reference", comparison_name(c.reference))
        .add("known", comparison_name(c.known))
        .add("known_initial", comparison_name(c.known_initial))
        .add("differing_ranks", c.reference_differ)
        .add("known_differing_ranks", c.known_differ)
        .add("known_initial_differing_ranks", c.known_initial_differ);
}

// "1, 3 and 4"
std::string rank_list(const std::set<std::int32_t>& ranks) {
    std::string out;
    std::size_t k = 0;
    for (const std::int32_t r : ranks) {
        // The first rank is tested first, so a lone rank gets no separator. For 1, 3 and 4 the
        // size is 3: k = 1 gives a comma, k = 2 gives " and " since 2 + 1 == 3. The set has
        // already put the ranks in ascending order without duplicates.
        out += (k == 0 ? "" : k + 1 == ranks.size() ? " and " : ", ") + std::to_string(r);
        ++k;
    }
    return out;
}

// Decimal gigabytes: 1500000000 bytes become "1.50 GB". Even the most negative 64-bit count takes
// 17 characters, so the buffer does not cut the text.
std::string gigabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

// Depth is looked at first, so a panel width means nothing for plain passes. Depth 4 with panel 0
// reads "groups of 4, whole rows"; with panel 256 it reads "groups of 4, panels of 256".
std::string groups_text(const case_result& c) {
    if (c.depth <= 1) {
        return "plain passes";
    }
    return "groups of " + std::to_string(c.depth) + ", " +
           (c.panel == 0 ? std::string("whole rows") : "panels of " + std::to_string(c.panel));
}

std::string case_line(const case_result& c) {
    std::string line = "  " + c.name + ": nx " + std::to_string(c.nx) + ", ny " +
                       std::to_string(c.ny) + ", " + std::to_string(c.passes) + " passes, " +
                       groups_text(c) + ": reference " + comparison_name(c.reference);
    // The ranks are named only when there are some, as rank_list of an empty set would leave an
    // empty pair of brackets. The same holds for the two lists below.
    if (!c.reference_differ.empty()) {
        line += " (ranks " + rank_list({c.reference_differ.begin(), c.reference_differ.end()}) +
                " differ)";
    }
    line += ", known " + std::string(comparison_name(c.known));
    if (!c.known_differ.empty()) {
        line += " (ranks " + rank_list({c.known_differ.begin(), c.known_differ.end()}) + ")";
    }
    line += ", known level 0 " + std::string(comparison_name(c.known_initial));
    if (!c.known_initial_differ.empty()) {
        line += " (ranks " +
                rank_list({c.known_initial_differ.begin(), c.known_initial_differ.end()}) + ")";
    }
    return line + "\n";
}

std::string rank_line(const rank_facts& f) {
    std::string line = "  rank " + std::to_string(f.rank) + ": " + f.host + ", pid " +
                       std::to_string(f.pid) + ", cpus " + f.cpus;
    // An unknown figure for available memory is left out of the line, whereas a missing control
    // group limit is said in words.
    if (f.memory.available) {
        line += ", " + gigabytes(*f.memory.available) + " available";
    }
    line += f.memory.cgroup_limit ? ", control group limit " + gigabytes(*f.memory.cgroup_limit)
                                  : std::string(", no control group limit");
    if (f.memory.cgroup_usage) {
        line += " (" + gigabytes(*f.memory.cgroup_usage) + " in use)";
    }
    return line + "\n";
}

// The JSON record and the text's warnings both get their figures here, so they cannot reach
// different verdicts about a host.
std::vector<host_memory> memory_of(const check_report& r) {
    return host_memory_of(r.rank_info, r.full_run_bytes_per_rank);
}

// A warning for each host and each figure its ranks' full-run memory
// exceeds: the least memory available, the least room under a control
// group's limit.
std::string memory_warnings(const check_report& r) {
    std::string out;
    for (const host_memory& h : memory_of(r)) {
        // The sentence's start is shared by both warnings. A host short of both figures gets two
        // lines, and one with room enough gets none, so the result is empty when every host fits.
        const std::string need = "warning: the full run's " + std::to_string(h.ranks) +
                                 " ranks on " + h.host + " need " + gigabytes(h.needed()) +
                                 ", more than the ";
        if (h.short_of_available()) {
            // The figure can be dereferenced because short_of_available holds only when it is
            // known; short_of_cgroup_room does the same for the room below.
            out += need + gigabytes(*h.available) + " it has available\n";
        }
        if (h.short_of_cgroup_room()) {
            out += need + gigabytes(*h.cgroup_room) + " left under its control group's limit\n";
        }
    }
    return out;
}

// The cases and ranks that differ in one comparison.
std::string differences(const check_report& r, std::vector<std::int32_t> case_result::*ranks,
                        comparison case_result::*field) {
    // The ranks are merged over the cases while the cases are listed one by one: ranks 1 and 3 in
    // case a and 3 and 4 in case b read "ranks 1, 3 and 4 in a, b". The text presumes at least one
    // differing case, for otherwise both halves are empty.
    std::string names;
    std::set<std::int32_t> all;
    for (const case_result& c : r.cases) {
        if (c.*field == comparison::differ) {
            names += (names.empty() ? "" : ", ") + c.name;
            all.insert((c.*ranks).begin(), (c.*ranks).end());
        }
    }
    return "ranks " + rank_list(all) + " in " + names;
}

// The cases and ranks whose digests after the passes differ from the known
// ones, or, where none does, those whose level 0 differs.
std::string known_differences(const check_report& r) {
    // One differing case is enough to choose the comparison; differences then goes over all cases
    // again to collect the rest. The fallback serves the initial outcome when only level 0
    // differs.
    for (const case_result& c : r.cases) {
        if (c.known == comparison::differ) {
            return differences(r, &case_result::known_differ, &case_result::known);
        }
    }
    return differences(r, &case_result::known_initial_differ, &case_result::known_initial);
}

// What the known digests say of a passed check.
std::string known_verdict(const check_report& r) {
    // check_text handles differ before it calls this, so from there the code after the switch
    // speaks for none.
    switch (overall_known(r)) {
    case known_outcome::match:
        return "they are the known digests.";
    case known_outcome::initial:
        return "the known digests differ (" + known_differences(r) +
               "), and the initial field (level 0) already differs from the known one (" +
               differences(r, &case_result::known_initial_differ, &case_result::known_initial) +
               "). The serial reference takes the sine and cosine of the initial field from this "
               "node's math library as the program does, so this is another math library's last "
               "bit (the known digests were made with " +
               r.known_made_with +
               "), not a fault: results here are sound, but not bit for bit those of machines "
               "that match the known digests.";
    case known_outcome::differ:
    case known_outcome::none:
        break;
    }
    // read_known leaves the file name empty both when no file was found and when one could not be
    // read; known_problem is filled only in the second case.
    if (r.known_file.empty()) {
        return "no known digests to compare with: " +
               (r.known_problem.empty() ? std::string("no known-digest file was found")
                                        : r.known_problem) +
               ".";
    }
    // A highest job size of 0 means that the file held no data line. The range gives just the
    // smallest and largest job size, so a size between them can still be absent.
    const std::string range = r.known_most_ranks == 0
                                  ? std::string("none")
                                  : std::to_string(r.known_fewest_ranks) + " to " +
                                        std::to_string(r.known_most_ranks) + " ranks";
    return "no known digests for " + std::to_string(r.ranks) + " ranks (" + r.known_file + " has " +
           range + ").";
}

// Why a check whose ranks all computed the reference's bits fails on the
// known digests: the initial field is theirs, a later level is not.
std::string known_failure(const check_report& r) {
    // The firm wording needs level 0 to match in every case. Under the differ outcome no level 0
    // differs, as overall_known would have said initial, so a case that fails this test has no
    // known level 0.
    bool traced = true;
    for (const case_result& c : r.cases) {
        traced = traced && c.known_initial == comparison::match;
    }
    // The text continues check_text's sentence after "but", which is why it starts with the ranks
    // and not with a capital.
    return known_differences(r) + " differ from the known digests, " +
           (traced ? std::string("while the initial field (level 0) is the known one on every "
                                 "rank: the difference starts in the passes, not in the sine and "
                                 "cosine of the initial field, and no math library explains it")
                   : std::string("and the known digests have no initial field (level 0) for "
                                 "every case to show that it starts there")) +
           ". The serial reference computed the same bits here, so this node (or this build, "
           "reference and all) does not compute the bits of the machines that made the known "
           "digests (" +
           r.known_made_with + "), and a run here would not be heat2d's.\n";
}

} // namespace

// The none case leaves the switch and shares the last return, so every path returns a name. There
// is no default, which lets a compiler warn when a new enumerator is not handled.
const char* comparison_name(comparison c) noexcept {
    switch (c) {
    case comparison::match:
        return "match";
    case comparison::differ:
        return "differ";
    case comparison::none:
        break;
    }
    return "none";
}

// compare_case sets this field to match or differ; none is what a case_result holds before it is
// filled in.
comparison overall_reference(const check_report& r) {
    return overall(r, &case_result::reference);
}

const char* known_outcome_name(known_outcome k) noexcept {
    switch (k) {
    case known_outcome::match:
        return "match";
    case known_outcome::initial:
        return "initial";
    case known_outcome::differ:
        return "differ";
    case known_outcome::none:
        break;
    }
    return "none";
}

known_outcome overall_known(const check_report& r) {
    const comparison last = overall(r, &case_result::known);
    const comparison initial = overall(r, &case_result::known_initial);
    // Level 0 is asked first because its difference carries on into the passes. If both levels
    // differ the outcome is initial and the exit status can be 0; if the last level differs while
    // level 0 matches or is unknown, it is differ and the status is 1.
    if (initial == comparison::differ) {
        return known_outcome::initial;
    }
    if (last == comparison::differ) {
        return known_outcome::differ;
    }
    // Only the last level decides here: known digests that match after the passes give match even
    // if level 0 has nothing to compare with.
    return last == comparison::match ? known_outcome::match : known_outcome::none;
}

int check_exit_status(const check_report& r) {
    const bool reference = overall_reference(r) == comparison::match;
    // The reference has to match outright, so a none there fails the check, while for the known
    // digests only differ does.
    return reference && overall_known(r) != known_outcome::differ ? 0 : 1;
}

std::string check_json(const check_report& r) {
    std::vector<json_object> cases;
    for (const case_result& c : r.cases) {
        cases.push_back(case_json(c));
    }
    std::vector<json_object> ranks;
    for (const rank_facts& f : r.rank_info) {
        ranks.push_back(rank_facts_json(f));
    }
    std::vector<json_object> memory;
    for (const host_memory& h : memory_of(r)) {
        memory.push_back(host_memory_json(h));
    }
    // No file is recorded as an absent value, not as an empty path.
    const std::optional<std::string> known_file =
        r.known_file.empty() ? std::nullopt : std::optional(r.known_file);
    // Both verdicts come from the functions that check_exit_status uses, so the record agrees with
    // the exit status.
    return json_object()
        .add("tool", "heat2d-probe")
        .add("check_schema", 3)
        .add("ranks", r.ranks)
        .add("reference", comparison_name(overall_reference(r)))
        .add("known", known_outcome_name(overall_known(r)))
        .add("known_file", known_file)
        .add("cases", cases)
        .add("rank_info", ranks)
        .add("full_run_bytes_per_rank", r.full_run_bytes_per_rank)
        .add("memory", memory)
        .add("build", build_info_json(r.build))
        .add("reference_build",
             json_object().add("flags", r.reference.flags).add("compiler", r.reference.compiler))
        .add("mpi_library", r.mpi_library)
        .add("seconds", r.seconds)
        .text();
}

std::string check_text(const check_report& r) {
    // The set counts distinct host names: ranks on a, a and b make 2 hosts.
    std::set<std::string> hosts;
    for (const rank_facts& f : r.rank_info) {
        hosts.insert(f.host);
    }
    std::string out = "heat2d-probe --check: " + std::to_string(r.ranks) + " ranks on " +
                      std::to_string(hosts.size()) + (hosts.size() == 1 ? " host" : " hosts") +
                      ", " + r.mpi_library + "\n" + version_text("heat2d-probe", r.build) +
                      "serial reference: " + r.reference.compiler + ", " + r.reference.flags +
                      " (its own flags, not the program's)\n"
                      "cases, each rank's digest against the serial reference computed on its "
                      "node and against the known digests, after the passes and at level 0 (the "
                      "initial field):\n";
    for (const case_result& c : r.cases) {
        out += case_line(c);
    }
    out += "ranks:\n";
    for (const rank_facts& f : r.rank_info) {
        out += rank_line(f);
    }
    out += "full run at " + std::to_string(r.ranks) +
           " ranks: " + gigabytes(r.full_run_bytes_per_rank) +
           " per rank (both grids, the groups' working rows and the exchange's rows; not the MPI "
           "library's own)\n" +
           memory_warnings(r);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
    // The reference is judged before the known digests, because both texts below state that every
    // rank computed the reference's bits.
    if (overall_reference(r) != comparison::match) {
        return out + "FAILED (" + seconds +
               "): " + differences(r, &case_result::reference_differ, &case_result::reference) +
               " computed other bits than the serial reference: this build or these nodes do not "
               "compute heat2d's bits, and a run here would not be heat2d's.\n";
    }
    // Past this test the known outcome is match, initial or none, all of which pass.
    if (overall_known(r) == known_outcome::differ) {
        return out + "FAILED (" + seconds +
               "): every rank computed the serial reference's bits in every case, but " +
               known_failure(r);
    }
    return out + "passed (" + seconds + "): every rank computed the serial reference's bits in " +
           "every case; " + known_verdict(r) + "\n";
}

} // namespace heat2d
