// A 64-bit FNV-1a fingerprint of a rank's field.
#include "common/digest.hpp"

#include <mpi.h>

#include <cstdio>
#include <vector>

namespace heat2d {

// The hash of one row is the starting value for the next, so the order of the rows counts. It
// works on bytes, so 0.0 and -0.0 give different digests.
std::uint64_t grid_digest(const grid& g) noexcept {
    std::uint64_t h = fnv_offset_basis;
    const std::size_t row_bytes = static_cast<std::size_t>(g.cols) * sizeof(double);
    for (std::int32_t i = 0; i < g.rows; ++i) {
        h = fnv1a(h, g[i], row_bytes);
    }
    return h;
}

std::string hex_digest(std::uint64_t h) {
    // Sixteen digits and the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

void print_rank_digests(std::FILE* out, const grid& u, std::int32_t my_id, std::int32_t p) {
    const std::uint64_t digest = grid_digest(u);
    // Only the root's receive buffer matters to MPI_Gather, so the other ranks pass an empty one.
    // Every rank must still make the call.
    std::vector<std::uint64_t> digests(my_id == 0 ? static_cast<std::size_t>(p) : 0);
    MPI_Gather(&digest, 1, MPI_UINT64_T, digests.data(), 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    if (my_id == 0) {
        for (std::int32_t r = 0; r < p; ++r) {
            std::fprintf(out, "rank %d digest %s\n", r, hex_digest(digests[r]).c_str());
        }
        std::fflush(out);
    }
}

} // namespace heat2d
