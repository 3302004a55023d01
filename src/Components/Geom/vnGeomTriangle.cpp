/*
 * Tests single triangles against a box, a ray and another triangle. The box test works in float
 * and looks for a direction that separates the two shapes; the other tests compute in double. For
 * two triangles, each one's corners are measured against the other's plane to discard pairs that
 * cannot meet; triangleLineInterval then cuts both triangles with the line common to the planes,
 * and the shared span is the result. The caller supplies the tolerance for that test, and
 * triangleTouchTolerance derives one from the six corners. The ray and triangle pair tests write
 * their outputs only when they return true.
 */
#include "Geom/vnGeomTriangle.h"

#include <algorithm>
#include <cmath>

namespace vnGeom {

namespace {

using vnLinear::Point;
using vnLinear::UnitVector;
using vnLinear::Vector;

// Projection of the box (relative to the triangle's first corner) onto axis.
void projectBox(const float* axis, const float* lo, const float* hi, float& pmin, float& pmax) {
    pmin = 0;
    pmax = 0;
    for (int k = 0; k < 3; ++k) {
        // A negative axis component swaps which bound gives the minimum, so both products are
        // compared. For axis (1, -1, 0) and a box from (0, 0, 0) to (2, 3, 1) the range is -3 to
        // 2, found without visiting the eight corners.
        const float p = axis[k] * lo[k], q = axis[k] * hi[k];
        pmin += std::min(p, q);
        pmax += std::max(p, q);
    }
}

void crossf(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dotf(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// True when the two signed distances have opposite signs or exactly one of them is zero. An edge
// that lies in the plane, with 0 and 0, does not count.
bool edgeCrosses(double du, double dv) {
    const double lo = std::min(du, dv), hi = std::max(du, dv);
    return (lo < 0 && hi >= 0) || (hi > 0 && lo <= 0);
}

}  // namespace

// Separating axis test over 13 directions: nine edge products, three coordinate axes and the
// triangle's normal. One direction with a gap between the projections proves that the shapes are
// apart. The comparisons are strict, so shapes that merely touch overlap.
bool triangleBoxOverlap(const BoundingBox& box, const float* a, const float* b, const float* c) {
    float v[3][3], lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        // Everything is taken relative to corner a, which puts the triangle's plane through the
        // origin for the last test.
        v[0][k] = 0;
        v[1][k] = b[k] - a[k];
        v[2][k] = c[k] - a[k];
        lo[k] = box.min[k] - a[k];
        hi[k] = box.max[k] - a[k];
    }
    const float edges[3][3] = {{v[1][0], v[1][1], v[1][2]},
                               {v[2][0] - v[1][0], v[2][1] - v[1][1], v[2][2] - v[1][2]},
                               {v[2][0], v[2][1], v[2][2]}};

    // The nine edge × coordinate axis directions.
    for (const auto& edge : edges)
        for (int k = 0; k < 3; ++k) {
            float unit[3] = {0, 0, 0};
            unit[k] = 1;
            float axis[3];
            // An edge parallel to the unit axis gives a zero vector here. Both projections are
            // then 0 to 0, and the direction separates nothing.
            crossf(edge, unit, axis);
            float tmin = dotf(axis, v[0]), tmax = tmin;
            for (int i = 1; i < 3; ++i) {
                const float p = dotf(axis, v[i]);
                tmin = std::min(tmin, p);
                tmax = std::max(tmax, p);
            }
            float bmin, bmax;
            projectBox(axis, lo, hi, bmin, bmax);
            if (tmin > bmax || tmax < bmin) return false;
        }

    // The coordinate axes.
    for (int k = 0; k < 3; ++k) {
        const float tmin = std::min({v[0][k], v[1][k], v[2][k]});
        const float tmax = std::max({v[0][k], v[1][k], v[2][k]});
        if (lo[k] > tmax || hi[k] < tmin) return false;
    }

    // The triangle's plane through the origin; a degenerate triangle lies in all of them.
    float normal[3];
    crossf(edges[0], edges[1], normal);
    if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0) return true;
    float bmin, bmax;
    projectBox(normal, lo, hi, bmin, bmax);
    // The whole triangle projects to 0 on its own normal, so the box meets the plane when its
    // range contains 0.
    return bmin <= 0 && bmax >= 0;
}

// Solves origin + t·d = a + u·e1 + v·e2 by the Möller–Trumbore method. The direction need not have
// unit length; t counts in multiples of it.
bool rayTriangleIntersect(const double* direction, const float* origin, const float* a, const float* b,
                          const float* c, double& t, double& u, double& v) {
    const Vector d(direction[0], direction[1], direction[2]);
    const Vector e1(double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]);
    const Vector e2(double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]);
    const Vector p = vnLinear::cross(d, e2);
    const double det = vnLinear::dot(e1, p);
    // A det near zero means a ray almost parallel to the plane or a degenerate triangle. It also
    // scales with the length of the direction and the triangle's area, so this bound is not a
    // fixed angle.
    if (det >= -1e-6 && det <= 1e-6) return false;

    const Vector s(double(origin[0]) - a[0], double(origin[1]) - a[1], double(origin[2]) - a[2]);
    double uu = vnLinear::dot(s, p);
    const Vector q = vnLinear::cross(s, e1);
    double vv = vnLinear::dot(d, q);
    // uu and vv are still multiplied by det, so they are compared with det instead of 1, and a
    // negative det reverses each comparison. This puts off the division until a hit inside the
    // triangle is certain.
    if (det > 0) {
        if (uu < 0 || uu > det || vv < 0 || uu + vv > det) return false;
    } else {
        if (uu > 0 || uu < det || vv > 0 || uu + vv < det) return false;
    }
    const double tt = vnLinear::dot(e2, q) / det;
    // Seen from behind, the triangle must lie ahead of the origin.
    if (det < 0 && tt < 1e-6) return false;
    t = tt;
    u = uu / det;
    v = vv / det;
    return true;
}

void triangleNormal(UnitVector& out, const Point& a, const Point& b, const Point& c, bool fallback) {
    // Points to the side from which a, b, c run anticlockwise: (0,0,0), (1,0,0), (0,1,0) give +Z.
    // Corners on one line leave out invalid unless fallback is set, and with the fallback a caller
    // can no longer tell that case apart.
    out = UnitVector(vnLinear::cross(c - b, a - b));
    if (!out.valid && fallback) out = UnitVector::Z;
}

// Finds the part of line that the triangle covers, as positions along the line's direction. da, db
// and dc are the signed distances of a, b and c from a plane that contains the line; they tell
// where each edge meets it. The interval is unset when no edge crosses.
void triangleLineInterval(vnLinear::Interval& out, const vnLinear::Line& line, const Point& a, const Point& b,
                          const Point& c, double da, double db, double dc) {
    const Vector dir(line.direction);
    const double t[3] = {vnLinear::dot(a - line.origin, dir), vnLinear::dot(b - line.origin, dir),
                         vnLinear::dot(c - line.origin, dir)};
    const double d[3] = {da, db, dc};
    // Every crossing edge contributes: with one corner on the plane and the
    // other two on opposite sides, the span runs from that corner to the
    // opposite edge, which a choice of two edges would miss.
    static const int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    bool any = false;
    double lo = 0, hi = 0;
    for (const auto& e : kEdges) {
        const int i = e[0], j = e[1];
        // An edge lying in the plane is skipped, but its two corners still come in through the
        // other two edges, so the span covers it.
        if (!edgeCrosses(d[i], d[j])) continue;
        // Linear interpolation to distance zero: distances 1 and -3 at positions 0 and 8 give 0 +
        // 8·1/4 = 2.
        const double p = d[i] == d[j] ? t[i] : t[i] + (t[j] - t[i]) * d[i] / (d[i] - d[j]);
        lo = any ? std::min(lo, p) : p;
        hi = any ? std::max(hi, p) : p;
        any = true;
    }
    out = any ? vnLinear::Interval(lo, hi) : vnLinear::Interval();
}

namespace {

// No corner lies beyond the tolerance on both sides of the plane.
bool onlyTouches(const double d[3], double tolerance) {
    bool below = false, above = false;
    for (int k = 0; k < 3; ++k) {
        if (d[k] < -tolerance) below = true;
        if (d[k] > tolerance) above = true;
    }
    return !(below && above);
}

}  // namespace

double triangleTouchTolerance(const Point corners[6]) {
    double largest = 0;
    for (double Point::*axis : {&Point::x, &Point::y, &Point::z}) {
        double low = corners[0].*axis, high = low;
        for (int k = 0; k < 6; ++k) {
            low = std::min(low, corners[k].*axis);
            high = std::max(high, corners[k].*axis);
        }
        // The spread exceeds both magnitudes when the corners lie on both sides of zero: -50 to 60
        // gives 110, hence a tolerance of 1.1e-4. Using the magnitudes as well makes the tolerance
        // grow for small triangles far from the origin.
        largest = std::max({largest, std::fabs(low), std::fabs(high), high - low});
    }
    return 1e-6 * largest;
}

bool triangleTriangleIntersect(const Point& a1, const Point& b1, const Point& c1, const Point& a2,
                               const Point& b2, const Point& c2, Point& from, Point& to, double tolerance) {
    UnitVector na, nb;
    triangleNormal(na, a1, b1, c1, false);
    triangleNormal(nb, a2, b2, c2, false);
    if (!na.valid || !nb.valid) return false;
    if (na.isEqual(nb, 1e-12)) return false;

    const Vector va(na), vb(nb);
    const double offB = vnLinear::dot(vb, a2 - Point::Origin);
    // Signed distances of the first triangle's corners from the second's plane. They serve the
    // side test, the touch test and later the interpolation along the edges.
    const double d1[3] = {vnLinear::dot(vb, a1 - Point::Origin) - offB,
                          vnLinear::dot(vb, b1 - Point::Origin) - offB,
                          vnLinear::dot(vb, c1 - Point::Origin) - offB};
    // Strict on purpose of the touching case: a corner at distance 0 passes on to the tests below.
    if ((d1[0] > 0 && d1[1] > 0 && d1[2] > 0) || (d1[0] < 0 && d1[1] < 0 && d1[2] < 0)) return false;
    if (tolerance > 0 && onlyTouches(d1, tolerance)) return false;
    const double offA = vnLinear::dot(va, a1 - Point::Origin);
    const double d2[3] = {vnLinear::dot(va, a2 - Point::Origin) - offA,
                          vnLinear::dot(va, b2 - Point::Origin) - offA,
                          vnLinear::dot(va, c2 - Point::Origin) - offA};
    if ((d2[0] > 0 && d2[1] > 0 && d2[2] > 0) || (d2[0] < 0 && d2[1] < 0 && d2[2] < 0)) return false;
    if (tolerance > 0 && onlyTouches(d2, tolerance)) return false;

    vnLinear::Plane pa, pb;
    pa.origin = a1;
    pa.normal = na;
    pb.origin = a2;
    pb.normal = nb;
    vnLinear::Line line;
    bool ok = false;
    vnLinear::Plane::intersect(line, pa, pb, ok);
    if (!ok) return false;

    vnLinear::Interval i1, i2, both;
    // The line lies in the second plane, so the first triangle meets it where its distances d1
    // from that plane reach zero. The second triangle uses d2 in the same way.
    triangleLineInterval(i1, line, a1, b1, c1, d1[0], d1[1], d1[2]);
    triangleLineInterval(i2, line, a2, b2, c2, d2[0], d2[1], d2[2]);
    if (i1.isUnset() || i2.isUnset()) return false;
    vnLinear::Interval::intersectWithin(both, i1, i2, 1e-12);
    // Even with tolerance 0 a single shared point is refused, as its length is 0. Written as a
    // negation, the test also refuses a length that is not a number.
    if (!(both.length() > tolerance)) return false;
    from = line.evaluate(both.min);
    to = line.evaluate(both.max);
    return true;
}

}  // namespace vnGeom
