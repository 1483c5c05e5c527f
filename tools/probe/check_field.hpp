// The field of a case of heat2d-probe --check as the program computes it: its
// own setup, row exchange and passes, grouped as the case says.
#pragma once

#include <cstdint>

#include "probe/check_cases.hpp"

namespace heat2d {

// A rank's digests of a case: of its field right after setup (level 0) and
// after the case's passes.
struct case_digests {
    std::uint64_t initial;
    std::uint64_t last;
};

// Collective over MPI_COMM_WORLD: this rank's digests of its field at level
// 0 and after the case's passes at p ranks.
case_digests program_digests(const check_case& c, std::int32_t my_id, std::int32_t p);

} // namespace heat2d
