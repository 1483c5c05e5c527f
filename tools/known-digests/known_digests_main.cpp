// heat2d-known-digests: makes the known digests that heat2d-probe --check
// ships with, from the serial reference of every case size of the check, and of
// its level 0 (NXxNYx0, the initial field), at every job size in a range:
//   heat2d-known-digests FIRST_P LAST_P > data/known-digests
//   heat2d-known-digests --grids         the case sizes' names, one a line (option kept)
// Each job is the whole job's reference, every rank's block, without MPI.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe/check_cases.hpp"
#include "probe/known_digests.hpp"
#include "reference_run.hpp"

namespace {

constexpr const char* usage = "usage: heat2d-known-digests FIRST_P LAST_P | --grids";

// A job size from 2 up, or 0.
std::int32_t ranks_of(const char* text) {
    const std::string s = text;
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const int p = std::atoi(text);
    return p >= 2 ? p : 0;
}

void print_job(const heat2d::case_size& g, std::int32_t p) {
    const auto rp = heat2d::reference::make_parameters(p, g.nx, g.ny);
    heat2d::reference::job j = heat2d::reference::make_job(rp, p);
    for (std::int32_t m = 1; m <= g.passes; ++m) {
        heat2d::reference::run_pass(j, m);
    }
    std::printf("%s\n", heat2d::known_digests_line(g, heat2d::reference::digests(j)).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--grids") {
        for (const heat2d::case_size& g : heat2d::known_sizes()) {
            std::printf("%s\n", heat2d::size_key(g).c_str());
        }
        return 0;
    }
    const std::int32_t first = argc == 3 ? ranks_of(argv[1]) : 0;
    const std::int32_t last = argc == 3 ? ranks_of(argv[2]) : 0;
    if (first == 0 || last < first) {
        std::fprintf(stderr,
                     "heat2d-known-digests: give two job sizes from 2 up, the first "
                     "not above the second\n%s\n",
                     usage);
        return 2;
    }
    std::fputs(heat2d::known_digests_header().c_str(), stdout);
    for (const heat2d::case_size& g : heat2d::known_sizes()) {
        for (std::int32_t p = first; p <= last; ++p) {
            print_job(g, p);
        }
    }
    return 0;
}
