// A p-rank run of heat2d computed in one process, without MPI: every rank's
// block side by side, rows traded by plain copies, and each step written out
// cell by cell. Slow and obvious on purpose; the fast code is checked
// against it.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/local_grid.hpp"
#include "problem/run_parameters.hpp"

namespace heat2d::reference {

struct job {
    run_parameters rp;
    std::int32_t p;
    std::vector<local_grid> blocks; // blocks[r] is rank r's local grid
};

// Every rank's block as the program sets it up (p >= 2).
job make_job(const run_parameters& rp, std::int32_t p);

// Pass m on every rank: exchange, stencil, edge values, commit and refresh.
void run_pass(job& j, std::int32_t m);

// The probe's digest of each rank's u.
std::vector<std::uint64_t> digests(const job& j);

// One rank's three step phases in their plain order, cell by cell, for
// comparison with the library's explicit_step on a single block.
void plain_step(local_grid& lg, const run_parameters& rp, std::int32_t my_id, std::int32_t p,
                std::int32_t m);

} // namespace heat2d::reference
