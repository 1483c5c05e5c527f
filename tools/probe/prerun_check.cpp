// heat2d-probe --check, on the job's own ranks and hosts.
#include "probe/prerun_check.hpp"

#include <mpi.h>

#include <bit>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "common/machine_info.hpp"
#include "exchange/exchange_rows.hpp"
#include "groups/group_shape.hpp"
#include "pass_plan.hpp"
#include "probe/check_cases.hpp"
#include "probe/check_field.hpp"
#include "probe/check_report.hpp"
#include "probe/known_digests.hpp"
#include "problem/rank_block.hpp"
#include "reference_build.hpp"
#include "reference_run.hpp"

namespace heat2d {

namespace {

// This rank's digest of a case size by the serial reference, from the
// blocks within reach of its own.
std::uint64_t reference_digest(const case_size& g, std::int32_t my_id, std::int32_t p) {
    const reference::parameters rp = reference::make_parameters(p, g.nx, g.ny);
    reference::job j = reference::make_window(rp, p, my_id, g.passes);
    for (std::int32_t m = 1; m <= g.passes; ++m) {
        reference::run_pass(j, m);
    }
    return reference::digest_of(j, my_id);
}

// Every rank's `mine`, on rank 0 in rank order (nothing elsewhere).
std::vector<std::uint64_t> gather_counts(const std::vector<std::uint64_t>& mine, std::int32_t my_id,
                                         std::int32_t p) {
    const int n = static_cast<int>(mine.size());
    std::vector<std::uint64_t> all(my_id == 0 ? mine.size() * static_cast<std::size_t>(p) : 0);
    MPI_Gather(mine.data(), n, MPI_UINT64_T, all.data(), n, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    return all;
}

// Every rank's text, on rank 0 in rank order.
std::vector<std::string> gather_texts(const std::string& mine, std::int32_t my_id, std::int32_t p) {
    const int length = static_cast<int>(mine.size());
    std::vector<int> lengths(static_cast<std::size_t>(p));
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<int> offsets(static_cast<std::size_t>(p), 0);
    for (std::size_t r = 1; r < offsets.size(); ++r) {
        offsets[r] = offsets[r - 1] + lengths[r - 1];
    }
    std::string all(my_id == 0 ? static_cast<std::size_t>(offsets.back() + lengths.back()) : 0,
                    '\0');
    MPI_Gatherv(mine.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(), MPI_CHAR,
                0, MPI_COMM_WORLD);
    std::vector<std::string> texts;
    for (std::size_t r = 0; my_id == 0 && r < offsets.size(); ++r) {
        texts.push_back(
            all.substr(static_cast<std::size_t>(offsets[r]), static_cast<std::size_t>(lengths[r])));
    }
    return texts;
}

// A rank's texts as one, each ended by a NUL, and back.
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) {
        all += t + '\0';
    }
    return all;
}
std::vector<std::string> split(const std::string& all) {
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        texts.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return texts;
}

// The counts of a rank's facts that gather_facts sends.
constexpr std::size_t fact_counts = 9;

// The CPU quota's word when there is none: a NaN's bits that no quota has,
// told apart by integer comparison (a -ffast-math build compiles isnan away).
constexpr std::uint64_t no_quota = ~std::uint64_t{0};

// One rank's facts from its texts and counts, as gather_facts sends them.
rank_facts facts_of(std::int32_t rank, const std::vector<std::string>& t, const std::uint64_t* c) {
    const auto known = [](std::uint64_t n) {
        const auto v = static_cast<std::int64_t>(n);
        return v < 0 ? std::nullopt : std::optional<std::int64_t>(v);
    };
    const auto text = [&](std::size_t k) {
        return k < t.size() && !t[k].empty() ? std::optional<std::string>(t[k]) : std::nullopt;
    };
    rank_facts f;
    f.rank = rank;
    f.host = text(0).value_or("");
    f.pid = static_cast<std::int64_t>(c[0]);
    f.cpus = text(1).value_or("");
    f.memory = memory_facts{known(c[1]), known(c[2]), known(c[3])};
    std::istringstream cores(text(2).value_or(""));
    for (std::string core; cores >> core;) {
        f.cores.push_back(core);
    }
    f.cpu_quota_cores =
        c[4] == no_quota ? std::nullopt : std::optional<double>(std::bit_cast<double>(c[4]));
    f.host_facts = {.cpu = text(3),
                    .cpus_online = known(c[5]),
                    .cores_online = known(c[6]),
                    .l2_bytes_per_core = known(c[7]),
                    .memory_bytes = known(c[8]),
                    .os = text(4),
                    .kernel = text(5)};
    return f;
}

// Every rank's facts on rank 0: its texts gathered as one (an absent one
// empty), its counts apart (an absent one -1), the CPU quota by its bits
// (no_quota for none).
std::vector<rank_facts> gather_facts(std::int32_t my_id, std::int32_t p) {
    const rank_facts mine = collect_rank_facts(my_id);
    const host_facts& h = mine.host_facts;
    std::string cores;
    for (const std::string& core : mine.cores) {
        cores += (cores.empty() ? "" : " ") + core;
    }
    const std::vector<std::string> texts =
        gather_texts(joined({mine.host, mine.cpus, cores, h.cpu.value_or(""), h.os.value_or(""),
                             h.kernel.value_or("")}),
                     my_id, p);
    const auto count = [](const std::optional<std::int64_t>& n) {
        return static_cast<std::uint64_t>(n.value_or(-1));
    };
    const std::uint64_t quota =
        mine.cpu_quota_cores ? std::bit_cast<std::uint64_t>(*mine.cpu_quota_cores) : no_quota;
    const std::vector<std::uint64_t> counts =
        gather_counts({static_cast<std::uint64_t>(mine.pid), count(mine.memory.available),
                       count(mine.memory.cgroup_limit), count(mine.memory.cgroup_usage), quota,
                       count(h.cpus_online), count(h.cores_online), count(h.l2_bytes_per_core),
                       count(h.memory_bytes)},
                      my_id, p);
    std::vector<rank_facts> all;
    for (std::size_t r = 0; r < texts.size(); ++r) {
        all.push_back(
            facts_of(static_cast<std::int32_t>(r), split(texts[r]), &counts[fact_counts * r]));
    }
    return all;
}

// The ranks at which `digests` (every rank's, in rank order) and `expected`
// differ.
std::vector<std::int32_t> differing(const std::vector<std::uint64_t>& digests,
                                    const std::vector<std::uint64_t>& expected) {
    std::vector<std::int32_t> ranks;
    for (std::size_t r = 0; r < digests.size(); ++r) {
        if (digests[r] != expected[r]) {
            ranks.push_back(static_cast<std::int32_t>(r));
        }
    }
    return ranks;
}

// The known digests this program finds, into the report; none when there are none.
std::optional<known_digests> read_known(check_report& report) {
    const std::optional<std::string> path = known_digests_path();
    if (!path) {
        return std::nullopt;
    }
    known_digests_read read = read_known_digests(*path);
    if (!read.file) {
        report.known_problem = read.error;
        return std::nullopt;
    }
    report.known_file = read.file->path;
    report.known_made_with = read.file->made_with;
    report.known_fewest_ranks = read.file->fewest_ranks;
    report.known_most_ranks = read.file->most_ranks;
    return read.file;
}

// Every rank's digests of each case, at [r * cases + k]: the program's after
// the passes and at level 0, the reference's after the passes.
struct job_digests {
    std::vector<std::uint64_t> last;
    std::vector<std::uint64_t> initial;
    std::vector<std::uint64_t> reference;
};

// Case k's digests on every rank, in rank order.
std::vector<std::uint64_t> of_case(const std::vector<std::uint64_t>& all, std::size_t k,
                                   std::int32_t p) {
    const std::size_t cases = check_cases().size();
    std::vector<std::uint64_t> out;
    for (std::size_t r = 0; r < static_cast<std::size_t>(p); ++r) {
        out.push_back(all[r * cases + k]);
    }
    return out;
}

// The ranks at which `digests` differ from the known digests of case size g at p
// ranks, and how they compare; none without them.
comparison against_known(const std::vector<std::uint64_t>& digests, const case_size& g,
                         std::int32_t p, const std::optional<known_digests>& known,
                         std::vector<std::int32_t>& ranks) {
    const std::vector<std::uint64_t>* expected = known ? find_known(*known, g, p) : nullptr;
    if (expected == nullptr) {
        return comparison::none;
    }
    ranks = differing(digests, *expected);
    return ranks.empty() ? comparison::match : comparison::differ;
}

// Case k's result from every rank's digests, and the known digests if any.
case_result compare_case(const check_case& c, std::size_t k, std::int32_t p, const job_digests& d,
                         const std::optional<known_digests>& known) {
    const std::vector<std::uint64_t> program = of_case(d.last, k, p);
    const group_shape shape = case_shape(c, p);
    case_result out;
    out.name = c.name;
    out.nx = c.size.nx;
    out.ny = c.size.ny;
    out.passes = c.size.passes;
    out.depth = shape.depth;
    out.panel = shape.depth > 1 ? shape.panel_columns : 0;
    out.reference_differ = differing(program, of_case(d.reference, k, p));
    out.reference = out.reference_differ.empty() ? comparison::match : comparison::differ;
    out.known = against_known(program, c.size, p, known, out.known_differ);
    out.known_initial = against_known(of_case(d.initial, k, p), initial_size(c.size), p, known,
                                      out.known_initial_differ);
    return out;
}

} // namespace

std::int64_t full_run_bytes_per_rank(std::int32_t p) {
    const run_parameters rp = make_run_parameters(p);
    return local_grid_bytes(rp) + pass_plan_bytes(rp, heat2d_shape(rp)) + exchange_rows_bytes(rp);
}

int run_prerun_check(const tool_job& job, check_output output) {
    const double start = MPI_Wtime();
    const std::int32_t my_id = job.my_id();
    const std::int32_t p = job.ranks();
    // The program's digests of every case, and the reference's of every case size
    // (computed once for the cases that share it).
    std::vector<std::uint64_t> last;
    std::vector<std::uint64_t> initial;
    std::vector<std::uint64_t> serial;
    std::map<std::string, std::uint64_t> by_size;
    for (const check_case& c : check_cases()) {
        const case_digests mine = program_digests(c, my_id, p);
        last.push_back(mine.last);
        initial.push_back(mine.initial);
        const std::string key = size_key(c.size);
        if (by_size.count(key) == 0) {
            by_size[key] = reference_digest(c.size, my_id, p);
        }
        serial.push_back(by_size[key]);
    }
    const job_digests digests{gather_counts(last, my_id, p), gather_counts(initial, my_id, p),
                              gather_counts(serial, my_id, p)};
    check_report report;
    report.rank_info = gather_facts(my_id, p);
    int status = 0;
    if (my_id == 0) {
        report.ranks = p;
        report.full_run_bytes_per_rank = full_run_bytes_per_rank(p);
        report.build = this_build();
        report.reference = {reference::build_flags, reference::build_compiler};
        report.mpi_library = mpi_library_line();
        const std::optional<known_digests> known = read_known(report);
        for (std::size_t k = 0; k < check_cases().size(); ++k) {
            report.cases.push_back(compare_case(check_cases()[k], k, p, digests, known));
        }
        report.seconds = MPI_Wtime() - start;
        const std::string text =
            output == check_output::json ? check_json(report) + "\n" : check_text(report);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        status = check_exit_status(report);
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
}

} // namespace heat2d
