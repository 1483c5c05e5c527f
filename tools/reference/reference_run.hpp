// A p-rank run of heat2d computed in one process, without MPI: every rank's
// block side by side, rows traded by plain copies, and each step written out
// cell by cell. Slow and obvious on purpose; the fast code is checked
// against it, by the tests and by heat2d-probe --check on a job's own nodes.
// It is compiled apart from the program, with flags of its own, and computes
// in IEEE arithmetic whatever the process's floating-point state
// (ieee_arithmetic.hpp).
#pragma once

#include <cstdint>
#include <vector>

#include "reference_setup.hpp"

namespace heat2d::reference {

// Ranks first .. first + blocks.size() - 1 of a job of p ranks.
struct job {
    parameters rp;
    std::int32_t p;
    std::vector<block> blocks; // blocks[k] is rank first + k's block
    std::int32_t first = 0;
};

// Every rank's block as the program sets it up (p >= 2): level 0.
job make_job(const parameters& rp, std::int32_t p);

// The blocks of the ranks whose rows can reach rank `rank`'s own rows within
// `passes` passes, and no others: a pass moves a value one row, so a block
// that far away or farther from the window's ends sees no difference from
// the whole job's. Its blocks' ghost rows at the window's ends are never
// traded. For one rank's digest of a large job, in a few blocks' memory.
job make_window(const parameters& rp, std::int32_t p, std::int32_t rank, std::int32_t passes);

// Pass m on every rank of the job: exchange, stencil, edge values, commit
// and refresh.
void run_pass(job& j, std::int32_t m);

// The probe's digest of each rank's u, in the job's rank order.
std::vector<std::uint64_t> digests(const job& j);

// Rank `rank`'s digest of u (a rank of the job).
std::uint64_t digest_of(const job& j, std::int32_t rank);

// The digest of a block's u: FNV-1a of its rows in order, each row's values
// in memory order, as the probe's.
std::uint64_t block_digest(const block& b);

// One rank's three step phases in their plain order, cell by cell, for
// comparison with the library's explicit_step on a single block.
void plain_step(block& b, const parameters& rp, std::int32_t my_id, std::int32_t p, std::int32_t m);

} // namespace heat2d::reference
