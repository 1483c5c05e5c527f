// The problem itself: the initial field and the value on the edges.
#include "problem/conditions.hpp"

#include <cmath>

namespace heat2d {

double initial_condition(double x, double y) {
    const double a = 4.0 * x;
    const double s = std::sin(a);
    const double d = 1.0 - s;
    const double c = std::cos(y);
    return d * c;
}

double boundary_condition(double t, double x, double y) {
    (void)t; // the edge value does not change with time
    // The x edges are tested first, so each corner belongs to its x edge.
    // A point on no edge is outside the contract; it gets 0.0 as well, which
    // keeps the function total and the field free of garbage.
    double value = 0.0;
    if (x == 0.0) {
        value = 0.0;
    } else if (x == 1.0) {
        value = 0.0;
    } else if (y == 0.0) {
        value = 0.0;
    } else if (y == 1.0) {
        value = 0.0;
    }
    return value;
}

} // namespace heat2d
