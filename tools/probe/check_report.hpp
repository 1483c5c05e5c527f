// What heat2d-probe --check found, and how it says so: human lines or one
// JSON object, and the exit status. Nothing here talks to MPI, so all of it
// can be checked alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/build_info.hpp"
#include "probe/rank_facts.hpp"

namespace heat2d {

// How a case's digests compared: all equal, some differ, or nothing to
// compare with (no known digests for the job's size).
enum class comparison { match, differ, none };

const char* comparison_name(comparison c) noexcept;

// The known digests over the whole job: every case matched them; some case
// differs and so does the initial field (level 0) on some rank, which is the
// platform's sine and cosine; some case differs though the initial field is
// the known one on every rank, which no math library explains; or nothing
// to compare with.
enum class known_outcome { match, initial, differ, none };

const char* known_outcome_name(known_outcome k) noexcept;

// How the serial reference was compiled: its own flags, apart from the
// program's.
struct reference_build {
    std::string flags;
    std::string compiler;
};

struct case_result {
    std::string name;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t passes = 0;
    std::int32_t depth = 1; // passes per group, 1: plain passes
    std::int32_t panel = 0; // columns per panel, 0: whole rows
    comparison reference = comparison::none;
    comparison known = comparison::none;
    comparison known_initial = comparison::none;    // level 0 against the known level 0
    std::vector<std::int32_t> reference_differ;     // ranks whose digest is not the reference's
    std::vector<std::int32_t> known_differ;         // ranks whose digest is not the known one
    std::vector<std::int32_t> known_initial_differ; // ranks whose level 0 is not the known one
};

struct check_report {
    std::int32_t ranks = 0;
    std::vector<case_result> cases;
    std::vector<rank_facts> rank_info; // in rank order
    std::int64_t full_run_bytes_per_rank = 0;
    build_info build;
    reference_build reference;
    std::string mpi_library;
    std::string known_file;      // empty: none found
    std::string known_made_with; // what the file says made it
    std::string known_problem;   // why it could not be read, if so
    std::int32_t known_fewest_ranks = 0;
    std::int32_t known_most_ranks = 0;
    double seconds = 0.0;
};

// Over all cases: differ if any case differs, else none if any has nothing
// to compare with, else match.
comparison overall_reference(const check_report& r);

// Over all cases: where a case differs from the known digests (after its
// passes or at level 0), initial if some rank's level 0 differs in some case,
// else differ; with no difference, none if any case has no known digests
// after its passes, else match.
known_outcome overall_known(const check_report& r);

// 0 when every rank matched the reference in every case and the known
// digests match or differ only from the initial field on (or are not
// there), 1 otherwise.
int check_exit_status(const check_report& r);

// The JSON object, one line without the newline.
std::string check_json(const check_report& r);

// The human lines: the cases, the ranks, the full run's memory, the verdict.
std::string check_text(const check_report& r);

} // namespace heat2d
