// heat2d-probe --check: before a long run, on the job's own ranks and hosts,
// the check's cases computed by the program and compared, rank by rank, with
// the serial reference computed on the same node and with the known digests
// that ship with the program, after the passes and at level 0 (the field
// right after setup). A difference from the reference means this build or
// node computes other bits. One from the known digests alone is another math
// library's last bit where the initial field differs already (its sine and
// cosine); where the initial field is the known one, it started in the
// passes, and no math library explains it.
#pragma once

#include <cstdint>

#include "common/tool_start.hpp"

namespace heat2d {

// How the check reports: human lines, or one JSON object.
enum class check_output { text, json };

// Runs the check on every rank of the job; rank 0 writes the report on
// standard output. The exit status, the same on every rank: 0 when every
// rank matched the reference and the known digests differ nowhere but from
// the initial field on, 1 otherwise, 2 for a job of one rank.
int run_prerun_check(const tool_job& job, check_output output);

// What one rank of the full job at p ranks asks the allocator for: its
// block's two grids and coordinates, the step's notes, the groups' working
// rows and the exchange's staging rows (not the MPI library's own memory
// nor the allocator's bookkeeping).
std::int64_t full_run_bytes_per_rank(std::int32_t p);

} // namespace heat2d
