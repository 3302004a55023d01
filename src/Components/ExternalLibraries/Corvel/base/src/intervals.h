// One-dimensional spans along a line across a flat part: inside spans from
// line crossings, Boolean operations on span lists, mirroring, and the way
// back to points on the line.
//
// A span list is sorted and made of closed, non-overlapping spans that may
// touch: a union keeps [a, b] and [b, c] apart. Failed checks throw
// data_error through the assertion report.
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

using interval_list = std::vector<box_t<1, double>>;

// Projects the crossings onto the line (t = (p - origin) . direction, the
// direction not normalised), sorts them and pairs them: [t0, t1], [t2, t3], ...
// An odd count fails the check "!(points.size() & 1)".
interval_list points_to_intervals(const std::vector<vec_t<2, double>>& points, const vec_t<2, double>& origin,
                                  const vec_t<2, double>& direction);

// The set covered by more than depth_contour spans of a and b together.
interval_list intervals_csg(const interval_list& a, const interval_list& b, int depth_contour);

interval_list intervals_union(const interval_list& a, const interval_list& b);
interval_list intervals_intersection(const interval_list& a, const interval_list& b);
// Merges overlapping spans of one list and drops spans of zero length.
interval_list intervals_simplify(const interval_list& a);

// Every span mirrored through 0; the list stays sorted.
interval_list negate_intervals(const interval_list& a);

// Two points per span, in list order: origin + min * direction, then max.
std::vector<vec_t<2, double>> intervals_to_points(const interval_list& a, const vec_t<2, double>& origin,
                                                  const vec_t<2, double>& direction);

}  // namespace corvel
