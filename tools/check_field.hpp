// The field of a case of heat2d-probe --check as the program computes it: its
// own setup, row exchange and passes, grouped as the case says.
#pragma once

#include <cstdint>

#include "check_cases.hpp"

namespace heat2d {

// Collective over MPI_COMM_WORLD: this rank's digest of its field after the
// case's passes at p ranks.
std::uint64_t program_digest(const check_case& c, std::int32_t my_id, std::int32_t p);

} // namespace heat2d
