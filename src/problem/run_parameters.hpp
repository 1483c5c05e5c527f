// The run's built-in constants and the counts derived from them.
#pragma once

#include <cstdint>

namespace heat2d {

struct run_parameters {
    double x0;
    double x1;
    double y0;
    double y1;
    double t0;
    double t1;
    double dt;
    std::int32_t nt; // time levels, the initial one included
    double hx;
    std::int32_t nx; // every rank owns nx + 1 rows
    double hy;
    std::int32_t ny; // columns, the values of one row
};

// The built-in problem on p processes (p >= 1).
run_parameters make_run_parameters(std::int32_t p);

} // namespace heat2d
