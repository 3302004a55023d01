// Constrained Delaunay triangulation of a planar point set with required
// edges, and the exact orientation and in-circle tests it stands on.
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// Orientation of a, b, c: +1 counter-clockwise, -1 clockwise, 0 collinear.
// Exact for finite coordinates whose products neither overflow nor
// underflow: a floating-point filter first, exact expansions when it cannot
// decide.
int orient2d(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c);

// +1 when d lies inside the circle through the counter-clockwise a, b, c,
// -1 outside, 0 on it (the sign flips for clockwise a, b, c). Exact like
// orient2d.
int incircle(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c,
             const vec_t<2, double>& d);

// Triangulates the points so that every segment (a pair of point indices)
// is covered by edges, and every other edge is Delaunay (its opposite
// vertices lie on or outside each other's circumcircle).
// - result: counter-clockwise index triples covering the points' convex hull
//   exactly; previous contents are replaced.
// - Where two segments cross, the crossing point is appended to points
//   (indices from the input count on), and each segment is replaced in
//   segments by its pieces in order along it; a point lying on a segment
//   splits it the same way.
// - Repeated points are merged onto their first copy: later copies appear
//   in no triangle and no piece (a segment's ends are given as the first
//   copies), and a segment between two copies of one point is dropped.
// - flag is accepted for the callers' form and changes nothing.
// Throws data_error naming "constrained_delaunay", and leaves all three
// lists untouched, for fewer than 3 points, a non-finite coordinate, all
// points on one line, or a segment with an index out of range or with equal
// ends.
void constrained_delaunay(std::vector<vec_t<3, int>>& result, std::vector<vec_t<2, double>>& points,
                          std::vector<vec_t<2, int>>& segments, bool flag);

// Form with read-only inputs: returns the triangles. Crossing points are
// appended to *extra when it is given; triangle indices from points.size()
// on refer to them in that order.
std::vector<vec_t<3, int>> constrained_delaunay(const std::vector<vec_t<2, double>>& points,
                                                const std::vector<vec_t<2, int>>& edges, bool flag,
                                                std::vector<vec_t<2, double>>* extra);

}  // namespace corvel
