// Uniform Catmull-Rom spline through 2-D control points, sampled into a
// polyline (the slicer's spline path).
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// The uniform Catmull-Rom basis (tension one half); rows are the t^3, t^2,
// t and 1 coefficients, columns the four control points.
extern const double catmull_rom_basis[4][4];

// Point at t in [0, 1] of the span from p1 (t = 0) to p2 (t = 1).
vec_t<2, double> catmull_rom_point(const vec_t<2, double>& p0, const vec_t<2, double>& p1,
                                   const vec_t<2, double>& p2, const vec_t<2, double>& p3, double t);

// Polyline through N control points with n samples inside each span:
// 1 + (N - 1)(n + 2) points, each span starting with its control point and
// ending with the next one (so interior control points appear twice). No
// points give none. A negative n fails the check "n >= 0".
std::vector<vec_t<2, double>> catmull_rom_path(const std::vector<vec_t<2, double>>& points, int n);

}  // namespace corvel
