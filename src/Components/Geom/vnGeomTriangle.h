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
// its end points. Degenerate, coplanar and parallel pairs never cross. With a
// positive tolerance, pairs that only touch within it do not cross either: a
// triangle whose corners all lie on one side of the other's plane or within
// the tolerance of it, and a crossing no longer than the tolerance.
bool triangleTriangleIntersect(const vnLinear::Point& a1, const vnLinear::Point& b1,
                               const vnLinear::Point& c1, const vnLinear::Point& a2,
                               const vnLinear::Point& b2, const vnLinear::Point& c2, vnLinear::Point& from,
                               vnLinear::Point& to, double tolerance = 0);

// Positions are single precision: triangles that meet (a contact of two
// shells, an edge lying in another face) come out of rounding crossing by a
// few units in the last place of their coordinates. The tolerance within
// which the self-intersection search takes a pair as touching is 1e-6 of the
// larger of the pair's extent and its corners' distance from the origin on
// any axis; corners holds both triangles.
double triangleTouchTolerance(const vnLinear::Point corners[6]);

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
