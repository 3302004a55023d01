#pragma once

// Geometric predicates on single triangles that the mesh searches rest on:
// triangle against box, ray against triangle, triangle against triangle and
// the triangle normal. Pure functions; they allocate nothing.

#include "Geom/vnGeomBoundingBox.h"

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"

namespace vnGeom {

// True when the triangle a, b, c (three floats each) reaches into the box;
// touching counts.
bool triangleBoxOverlap(const BoundingBox& box, const float* a, const float* b, const float* c);

// Two-sided ray test. On a hit, origin + t·direction = (1 − u − v)·a + u·b + v·c.
// A front-facing hit may have a negative t; the caller filters.
bool rayTriangleIntersect(const double* direction, const float* origin, const float* a, const float* b,
                          const float* c, double& t, double& u, double& v);

// True when the two triangles cross along a segment of positive length, with
// its end points. Degenerate, coplanar and parallel pairs never cross.
bool triangleTriangleIntersect(const vnLinear::Point& a1, const vnLinear::Point& b1,
                               const vnLinear::Point& c1, const vnLinear::Point& a2,
                               const vnLinear::Point& b2, const vnLinear::Point& c2, vnLinear::Point& from,
                               vnLinear::Point& to);

// The span of line parameters a triangle covers on a line lying in the other
// triangle's plane, given the corners' signed distances to that plane.
void triangleLineInterval(vnLinear::Interval& out, const vnLinear::Line& line, const vnLinear::Point& a,
                          const vnLinear::Point& b, const vnLinear::Point& c, double da, double db,
                          double dc);

// Unit vector of (c − b) × (a − b); invalid zero for a degenerate triangle,
// or the z axis when fallback is set.
void triangleNormal(vnLinear::UnitVector& out, const vnLinear::Point& a, const vnLinear::Point& b,
                    const vnLinear::Point& c, bool fallback);

}  // namespace vnGeom
