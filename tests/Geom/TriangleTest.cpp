/*
 * Checks the triangle functions for box overlap, ray hits, crossing triangles and normals. The
 * first three run through tables whose row names appear in the failure messages, so a new case is
 * just a new row. The overlap and crossing tests call again with the corners or the triangles
 * reordered, because the answer must not depend on argument order. The normal test calls directly,
 * reusing one output vector to show that each call overwrites it.
 */
#include "Geom/vnGeomTriangle.h"

#include <gtest/gtest.h>

#include <cmath>

using vnLinear::Point;

namespace {

struct BoxCase {
    const char* name;
    // Corners are measured against the box from 0 to 1 on each axis.
    float a[3], b[3], c[3];
    bool overlaps;
};

// Contact counts as overlap. In the edge axis row the edge lies on x + y = 3.9 while the box
// reaches only 2 at its corner, so just that slanted axis separates them. The last two rows have
// three corners on one line, and such a triangle is judged as the segment it covers.
BoxCase kBoxCases[] = {
    {"vertex on the box face", {1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 0.7f, 0.5f}, true},
    {"vertex 1e-5 outside", {1.00001f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 0.7f, 0.5f}, false},
    {"large triangle cuts the box", {-10, -10, 0.5f}, {10, -10, 0.5f}, {0, 10, 0.5f}, true},
    {"plane passes beside the box", {-10, -10, 1.5f}, {10, -10, 1.5f}, {0, 10, 1.5f}, false},
    {"inside", {0.2f, 0.2f, 0.2f}, {0.8f, 0.2f, 0.2f}, {0.2f, 0.8f, 0.2f}, true},
    // Corners' boxes overlap the box but the edge passes outside the corner (1,1).
    {"edge axis separates", {0.9f, 3, 0.5f}, {3, 0.9f, 0.5f}, {3, 3, 0.5f}, false},
    {"degenerate through the box", {-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
    {"degenerate beside the box", {-1, 1.5f, 0.5f}, {2, 1.5f, 0.5f}, {0.5f, 1.5f, 0.5f}, false},
};

TEST(Triangle, BoxOverlapCases) {
    vnGeom::BoundingBox box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] = 0;
        box.max[k] = 1;
    }
    for (const BoxCase& c : kBoxCases) {
        EXPECT_EQ(vnGeom::triangleBoxOverlap(box, c.a, c.b, c.c), c.overlaps) << c.name;
        // The corner order never matters.
        EXPECT_EQ(vnGeom::triangleBoxOverlap(box, c.c, c.a, c.b), c.overlaps) << c.name;
    }
}

struct RayCase {
    const char* name;
    double direction[3];
    float origin[3];
    bool hit;
    // Read only for hits; rows that miss leave them at zero.
    double t, u, v;
};

// t counts in lengths of the direction, so a direction of length 4 from a height of 1 hits at
// 0.25. The triangle's winding makes +z its front. A front hit behind the origin is still
// reported, with t = -1, while the same from the back is a miss, so a caller that wants only hits
// ahead must look at the sign of t.
RayCase kRayCases[] = {
    {"down onto the front", {0, 0, -1}, {0.25f, 0.25f, 1}, true, 1, 0.25, 0.25},
    {"up from behind", {0, 0, 1}, {0.25f, 0.25f, -1}, true, 1, 0.25, 0.25},
    {"long direction", {0, 0, -4}, {0.25f, 0.25f, 1}, true, 0.25, 0.25, 0.25},
    {"through the edge u + v = 1", {0, 0, -1}, {0.5f, 0.5f, 1}, true, 1, 0.5, 0.5},
    {"through a vertex", {0, 0, -1}, {0, 0, 1}, true, 1, 0, 0},
    {"front hit behind the origin", {0, 0, -1}, {0.25f, 0.25f, -1}, true, -1, 0.25, 0.25},
    {"back hit behind the origin", {0, 0, 1}, {0.25f, 0.25f, 1}, false, 0, 0, 0},
    {"outside", {0, 0, -1}, {0.75f, 0.75f, 1}, false, 0, 0, 0},
    {"parallel to the plane", {1, 0, 0}, {-1, 0.25f, 0}, false, 0, 0, 0},
};

TEST(Triangle, RayCases) {
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    for (const RayCase& r : kRayCases) {
        // No row expects 99, so an output that was never written cannot pass.
        double t = 99, u = 99, v = 99;
        ASSERT_EQ(vnGeom::rayTriangleIntersect(r.direction, r.origin, a, b, c, t, u, v), r.hit) << r.name;
        // After a miss the outputs carry no promise and are not looked at.
        if (!r.hit) continue;
        EXPECT_NEAR(t, r.t, 1e-12) << r.name;
        EXPECT_NEAR(u, r.u, 1e-12) << r.name;
        EXPECT_NEAR(v, r.v, 1e-12) << r.name;
        // The hit point agrees on both sides of the equation.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r.origin[k] + t * r.direction[k], (1 - u - v) * a[k] + u * b[k] + v * c[k], 1e-9);
    }
}

struct PairCase {
    const char* name;
    Point t1[3], t2[3];
    bool crosses;
    Point from, to;  // when crossing
};

// Only a crossing along a segment counts; one shared point, coplanar overlap and a degenerate
// triangle all give false. In the first row the triangles lie in z = 0 and x = 1. Along their
// common line one covers y from 0 to 2 and the other from -1 to 1, so the segment runs from y = 0
// to y = 1.
PairCase kPairCases[] = {
    {"chain links",
     {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}},
     {{1, 1, -1}, {1, 1, 1}, {1, -1, 0}},
     true,
     {1, 0, 0},
     {1, 1, 0}},
    {"corner on the plane, others on both sides",
     {{0, 0, 0}, {4, -1, 0}, {4, 1, 0}},
     {{0, 0, -1}, {0, 0, 1}, {4, 0, 0}},
     true,
     {0, 0, 0},
     {4, 0, 0}},
    {"touching in one point",
     {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
     {{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}},
     false,
     {},
     {}},
    {"parallel planes", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, false, {}, {}},
    {"coplanar overlapping",
     {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
     {{0.5, 0.5, 0}, {3, 0.5, 0}, {0.5, 3, 0}},
     false,
     {},
     {}},
    {"coplanar facing each other",
     {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
     {{0.5, 0.5, 0}, {0.5, 3, 0}, {3, 0.5, 0}},
     false,
     {},
     {}},
    {"degenerate", {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}}, {{1, 1, -1}, {1, 1, 1}, {1, 1, 0}}, false, {}, {}},
    {"apart", {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}}, {{5, 1, -1}, {5, 1, 1}, {5, -1, 0}}, false, {}, {}},
};

TEST(Triangle, TriangleTriangleCases) {
    for (const PairCase& c : kPairCases) {
        Point from, to;
        const bool crosses =
            vnGeom::triangleTriangleIntersect(c.t1[0], c.t1[1], c.t1[2], c.t2[0], c.t2[1], c.t2[2], from, to);
        ASSERT_EQ(crosses, c.crosses) << c.name;
        if (!crosses) continue;
        // The end points come in the line's own direction, so compare as a set.
        const bool same = from.isEqual(c.from, 1e-9) && to.isEqual(c.to, 1e-9);
        // Which end comes first depends on the direction of the line of intersection, not on the
        // arguments.
        const bool swapped = from.isEqual(c.to, 1e-9) && to.isEqual(c.from, 1e-9);
        EXPECT_TRUE(same || swapped) << c.name << ": " << from.x << "," << from.y << "," << from.z << " "
                                     << to.x << "," << to.y << "," << to.z;
        // Symmetric in the two triangles.
        Point from2, to2;
        // Only the answer is compared here, not the end points.
        EXPECT_TRUE(vnGeom::triangleTriangleIntersect(c.t2[0], c.t2[1], c.t2[2], c.t1[0], c.t1[1], c.t1[2],
                                                      from2, to2))
            << c.name;
    }
}

TEST(Triangle, NormalWindingAndFallback) {
    vnLinear::UnitVector n;
    vnGeom::triangleNormal(n, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, false);
    ASSERT_TRUE(n.valid);
    EXPECT_DOUBLE_EQ(n.z, 1.0);
    // Swapping two corners reverses the winding and with it the normal.
    vnGeom::triangleNormal(n, {0, 0, 0}, {0, 2, 0}, {2, 0, 0}, false);
    EXPECT_DOUBLE_EQ(n.z, -1.0);
    // Corners on one line have no normal. Without the last argument the result is a zero vector
    // marked invalid; with it, a valid (0,0,1).
    vnGeom::triangleNormal(n, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, false);
    EXPECT_FALSE(n.valid);
    EXPECT_EQ(n.x * n.x + n.y * n.y + n.z * n.z, 0.0);
    vnGeom::triangleNormal(n, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, true);
    EXPECT_TRUE(n.valid);
    EXPECT_EQ(n.z, 1.0);
}

}  // namespace
