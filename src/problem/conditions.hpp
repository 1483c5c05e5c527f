// The problem itself: the initial field and the value on the edges.
#pragma once

namespace heat2d {

// u0(x, y) = (1 - sin 4x) * cos y.
double initial_condition(double x, double y);

// Homogeneous Dirichlet value on the edges of the unit square, at any time t.
// The caller passes a point with x or y exactly 0.0 or 1.0.
double boundary_condition(double t, double x, double y);

} // namespace heat2d
