/*
 * Computes closest points, intersections, transforms and containment for lines, planes, intervals
 * and boxes. Most results rest on projecting a point onto an axis and dividing by the axis's
 * squared length, which gives parameters in units of that axis. Planes depend on orthogonalize to
 * keep v at right angles to u, and box transforms rebuild the box from its moved corners. The 2D
 * segment test lifts its input to z = 0 and reuses the 3D line code. Unset intervals and boxes are
 * handled before their bounds are used in extending, intersecting and transforming.
 */
#include "Base/vnLinearGeometry.h"

#include <algorithm>
#include <cmath>

namespace vnLinear {

namespace {

Vector toVector(const Point& p) { return {p.x, p.y, p.z}; }

// (p - origin) · axis / (axis · axis), or 0 for an axis of no length.
double parameterAlong(const Point& origin, const Vector& axis, const Point& p) {
    // An axis (2, 0, 0) from the origin and p = (3, 0, 0) give 6 / 4 = 1.5, so p lies one and a
    // half axis lengths out.
    const double squared = dot(axis, axis);
    if (std::fabs(squared) < kLengthSquaredTolerance) return 0;
    return dot(p - origin, axis) / squared;
}

}  // namespace

// Lines and segments ----------------------------------------------------------

Line::Line(const Segment& s) : origin(s.origin), direction(s.vector) {}

// The direction has length 1, so the dot product is already the parameter; an invalid direction is
// zero and gives the origin.
Point Line::closestPoint(const Point& p) const { return evaluate(dot(p - origin, direction)); }

double Line::distanceTo(const Point& p) const {
    const Vector d = p - origin;
    return (d - Vector(direction) * dot(d, direction)).length();
}

double Segment::parameterOf(const Point& p) const { return parameterAlong(origin, vector, p); }

Point closestPointOnLine(const Line& a, const Line& b, bool& ok, double tolerance) {
    // For unit directions the squared length of c is the squared sine of the angle between the
    // lines, so tolerance is a squared sine and not a distance.
    const Vector c = cross(a.direction, b.direction);
    if (dot(c, c) < tolerance) {
        ok = false;
        return a.origin;
    }
    // m is the normal of the plane that holds a and the common perpendicular of both lines; b
    // meets that plane at its point nearest to a. With a the X axis and b through (3, 5, 1) along
    // Y, m is Y, k is 1 and the parameter is -5, which gives (3, 0, 1).
    const UnitVector m(cross(c, a.direction));
    const double d = -dot(m, toVector(a.origin));
    const double k = dot(m, b.direction);
    ok = true;
    if (std::fabs(k) >= tolerance) return b.evaluate(-(d + dot(m, toVector(b.origin))) / k);
    return b.origin;
}

// Planes ----------------------------------------------------------------------

Plane::Plane(const Point& o, const UnitVector& n, const Vector& pu, const Vector& pv, bool keepLength)
    : origin(o), normal(n), u(pu), v(pv) {
    orthogonalize(keepLength);
}

Plane::Plane(const Point& o, const Vector& pu, const Vector& pv, bool keepLength)
    : origin(o), normal(cross(pu, pv)), u(pu), v(pv) {
    orthogonalize(keepLength);
}

void Plane::orthogonalize(bool keepLength) {
    // w is the in-plane direction at right angles to u. Projecting v onto it keeps the side of u
    // on which v lies. With normal Z, u = (2, 0, 0) and v = (1, 3, 0), v becomes (0, 3, 0), or (0,
    // 2, 0) with keepLength.
    const UnitVector w(cross(normal, u));
    v = Vector(w) * dot(v, w);
    if (!keepLength) return;
    // A degenerate frame leaves v zero rather than dividing 0 by 0.
    const double length = v.length();
    if (length > 0) v = v * (u.length() / length);
}

Point2 Plane::parametersOf(const Point& p) const {
    // Two separate projections are enough only because u and v are at right angles; a zero v gives
    // 0 for its parameter.
    return {parameterAlong(origin, u, p), parameterAlong(origin, v, p)};
}

void Plane::intersect(Line& out, const Plane& a, const Plane& b, bool& ok) {
    const UnitVector n(cross(a.normal, b.normal));
    if (!n.valid) {
        ok = false;
        out.origin = a.origin;
        out.direction = a.normal;
        return;
    }
    // m lies in plane b at right angles to the common line, so moving from b.origin along m stays
    // on b until it reaches a. With a at x = 4 and b at z = 2, both with positive axis normals and
    // b.origin (0, 0, 2), s is 4 and the origin becomes (4, 0, 2).
    const UnitVector m(Vector(a.normal) - Vector(b.normal) * dot(a.normal, b.normal));
    const double k = dot(a.normal, m);
    if (std::fabs(k) >= kLengthSquaredTolerance) {
        const double s = -(a.getD() + dot(a.normal, toVector(b.origin))) / k;
        out.origin = b.origin + Vector(m) * s;
        ok = true;
    } else {
        out.origin = b.origin;
        ok = false;
    }
    out.direction = n;
}

void Plane::transform(Plane& out, const Plane& in, const AffineMatrix& M) {
    AffineMatrix N = M;
    // Normals need the transposed inverse to stay perpendicular under uneven scaling. Doubling x
    // turns the in-plane vector (1, -1, 0) into (2, -1, 0) and the normal (1, 1, 0) into the
    // direction of (0.5, 1, 0), whose dot product is still 0.
    if (N.invert()) {
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) std::swap(N.m[i][j], N.m[j][i]);
        for (int j = 0; j < 3; ++j) N.m[3][j] = 0;
    }
    M.transformPoint(out.origin, in.origin);
    Vector normal;
    N.transformVector(normal, Vector(in.normal));
    out.normal = UnitVector(normal);
    M.transformVector(out.u, in.u);
    M.transformVector(out.v, in.v);
    // M may skew the frame, so v is squared up again; this reads the new normal and u and must
    // follow both.
    out.orthogonalize(false);
}

// Intervals -------------------------------------------------------------------

void Interval::extend(double x) {
    if (isUnset()) return;
    if (x < min) min = x;
    if (x > max) max = x;
}

bool Interval::intersects(const Interval& other, double tolerance) const {
    if (isUnset() || other.isUnset()) return true;
    // Both tests exclude equality, so at tolerance 0 the ranges [0, 1] and [1, 2] do not
    // intersect.
    if (other.max <= min - tolerance) return false;
    return other.min < max + tolerance;
}

void Interval::intersectWithin(Interval& out, const Interval& a, const Interval& b, double tolerance) {
    if (a.isUnset()) {
        out = b;
        return;
    }
    if (b.isUnset()) {
        out = a;
        return;
    }
    // For [0, 1] and [1.5, 2], lo is 1.5 and hi is 1. A tolerance of 1 gives [1, 1.5], while 0.1
    // gives [0, 0], which counts as set; an unset result would mean no restriction.
    const double lo = std::max(a.min, b.min), hi = std::min(a.max, b.max);
    if (lo <= hi)
        out = {lo, hi};
    else if (lo - hi < tolerance)
        out = {hi, lo};
    else
        out = {0, 0};
}

// Boxes -----------------------------------------------------------------------

void Box2::extend(const Point2& p) {
    if (isUnset()) return;
    min = {std::min(min.x, p.x), std::min(min.y, p.y)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y)};
}

void Box2::intersect(const Box2& other) {
    if (isUnset()) {
        *this = other;
        return;
    }
    if (other.isUnset()) return;
    min = {std::max(min.x, other.min.x), std::max(min.y, other.min.y)};
    max = {std::min(max.x, other.max.x), std::min(max.y, other.max.y)};
}

bool Box2::contains(const Point2& p, double tolerance) const {
    if (isUnset()) return true;
    return min.x - tolerance <= p.x && p.x <= max.x + tolerance && min.y - tolerance <= p.y &&
           p.y <= max.y + tolerance;
}

Point2 Box2::size() const { return isUnset() ? Point2(-1, -1) : max - min; }

void Box2::transform(Box2& out, const Box2& in, const AffineMatrix2d& M) {
    if (in.isUnset()) {
        out = Box2();
        return;
    }
    // All four corners are needed: a unit box turned by 45 degrees gets its width from the two
    // that are neither min nor max.
    const Point2 corners[4] = {in.min, {in.max.x, in.min.y}, in.max, {in.min.x, in.max.y}};
    Point2 moved;
    M.transformPoint(moved, corners[0]);
    // The box starts from a moved corner because extend does nothing to an unset box.
    Box2 box(moved);
    for (int i = 1; i < 4; ++i) {
        M.transformPoint(moved, corners[i]);
        box.extend(moved);
    }
    out = box;
}

int Box2::classifySegment(const Point2& a, const Point2& b) const {
    // Bits 1 and 2 mark a point left or right of the box, 4 and 8 below or above it; 0 is inside
    // or on the edge.
    auto code = [&](const Point2& p) {
        int c = p.x < min.x ? 1 : p.x > max.x ? 2 : 0;
        c |= p.y < min.y ? 4 : p.y > max.y ? 8 : 0;
        return c;
    };
    const int ca = code(a), cb = code(b);
    // A shared bit puts both ends beyond the same side, so the segment cannot touch the box.
    if (ca & cb) return 0;
    if (ca == 0 && cb == 0) return 1;
    if (ca == 0 || cb == 0) return 2;
    // 3 is left plus right and 12 is below plus above, with no other bit, so the segment must run
    // through. Left plus above, 9, may cut the corner or miss it.
    if ((ca | cb) == 3 || (ca | cb) == 12) return 3;
    return 4;
}

void Box3::extend(const Point& p) {
    if (isUnset()) return;
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Box3::extend(const Box3& other) {
    if (isUnset()) return;
    if (other.isUnset()) {
        *this = Box3();
        return;
    }
    const Box3 o = other;  // other may be this box
    extend(o.min);
    extend(o.max);
}

Vector Box3::size() const { return isUnset() ? Vector(-1, -1, -1) : max - min; }

void Box3::transform(Box3& out, const Box3& in, const AffineMatrix& M) {
    if (in.isUnset()) {
        out = Box3();
        return;
    }
    Box3 box;
    for (int i = 0; i < 8; ++i) {
        // Each bit of i picks min or max on one axis; i = 5 takes max x, min y and max z.
        const Point corner(i & 1 ? in.max.x : in.min.x, i & 2 ? in.max.y : in.min.y,
                           i & 4 ? in.max.z : in.min.z);
        Point moved;
        M.transformPoint(moved, corner);
        if (i == 0)
            box = Box3(moved);
        else
            box.extend(moved);
    }
    out = box;
}

// Other routines --------------------------------------------------------------

bool areCollinear(const Point& a, const Point& b, const Point& c, double tolerance) {
    if (a.isEqual(b, tolerance) || a.isEqual(c, tolerance) || b.isEqual(c, tolerance)) return true;
    // p and r end up as the pair farthest apart and q as the remaining point, so the deviation is
    // measured against the longest side.
    const Point *p = &a, *r = &b, *q = &c;
    double longest = squaredDistance(a, b);
    if (longest < squaredDistance(a, c)) {
        r = &c;
        q = &b;
        longest = squaredDistance(a, c);
    }
    if (squaredDistance(b, c) > longest) {
        p = &b;
        r = &c;
        q = &a;
    }
    const Vector d = *r - *p;
    const Vector e = *q - lerp(*p, *r, 0.5);
    const double dd = dot(d, d), de = dot(d, e);
    // This is height² <= (tolerance · |d|)² multiplied by dd, which avoids a division and a root.
    // With ends (0, 0, 0) and (4, 0, 0) and q = (2, 1, 0), dd is 16 and the right side 16;
    // tolerance 0.25 gives 16 and passes, 0.1 gives 2.56 and fails.
    return (tolerance * dd) * (tolerance * dd) + de * de >= dd * dot(e, e);
}

bool intersectSegments2d(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1, double& t,
                         Point2& point, bool& single, double tolerance) {
    t = -1;
    single = false;
    const Segment A{Point(a0), Point(a1)}, B{Point(b0), Point(b1)};
    const Line lineA(A), lineB(B);
    // A segment without length has no direction and never meets anything here; point is left as it
    // was.
    if (!lineA.direction.valid || !lineB.direction.valid) return false;

    const double tb0 = A.parameterOf(Point(b0)), tb1 = A.parameterOf(Point(b1));
    const double squaredTolerance = tolerance * tolerance;
    if (squaredDistance(Point(b0), A.evaluate(tb0)) < squaredTolerance &&
        squaredDistance(Point(b1), A.evaluate(tb1)) < squaredTolerance) {
        // Collinear: the overlap of the parameter ranges on A.
        const Interval onA(std::min(tb0, tb1), std::max(tb0, tb1));
        if (!Interval(0, 1).intersects(onA, 0)) return false;
        // For a from (0, 0) to (4, 0) and b from (2, 0) to (6, 0) the overlap is 0.5 to 1 and t
        // becomes 0.5. Such a longer overlap leaves point unwritten.
        const double lo = std::max(onA.min, 0.0), hi = std::min(onA.max, 1.0);
        const Point start = A.evaluate(lo), end = A.evaluate(hi);
        // The fraction alone is not enough: on a long segment 0.001 of its length can still exceed
        // tolerance.
        if (hi - lo < 0.001 && start.isEqual(end, tolerance)) {
            single = true;
            point = {start.x, end.y};
        }
        t = lo;
        return true;
    }

    bool crossing = false;
    const Point p = closestPointOnLine(lineA, lineB, crossing, kParallelSineSquared);
    // single now says only that the lines cross, so it can be true although the segments miss and
    // the result is false.
    single = crossing;
    if (!crossing) return false;
    const Point2 at(p.x, p.y);
    const double tA = A.parameterOf(p), tB = B.parameterOf(p);
    // Slightly beyond an end still counts when the crossing is that end within tolerance.
    auto accepted = [&](double u, const Point2& from, const Point2& to) {
        // With a from (0, 0) to (1, 0) and tolerance 0.01, a crossing at x = 1.005 is accepted, so
        // the returned t can lie slightly outside 0 to 1.
        return (0 <= u && u <= 1) || (u < 0 && at.isEqual(from, tolerance)) ||
               (u > 1 && at.isEqual(to, tolerance));
    };
    const bool hit = accepted(tA, a0, a1) && accepted(tB, b0, b1);
    point = at;  // written last: point may be one of the inputs
    if (!hit) return false;
    t = tA;
    return true;
}

}  // namespace vnLinear
