#pragma once

// Lines, segments, planes, intervals and boxes.
//
// An interval with min > max, or a box whose min.x > max.x, is unset. Unset
// means no restriction: it contains every point, intersects everything, stays
// unset when extended by a point, is the identity of intersection and absorbs
// unions. The default constructors give unset values.

#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"

namespace vnLinear {

struct Segment;

// An infinite line through origin along a unit direction.
struct Line {
    Point origin;
    UnitVector direction;

    Line() = default;
    // A zero vector gives an invalid direction.
    Line(const Point& from, const Vector& along) : origin(from), direction(along) {}
    explicit Line(const Segment& s);

    Point evaluate(double t) const { return origin + Vector(direction) * t; }
    Point closestPoint(const Point& p) const;
    double distanceTo(const Point& p) const;
};

// The segment from origin to origin + vector; parameter 0 is its start, 1 its end.
struct Segment {
    Point origin;
    Vector vector;

    Segment() = default;
    Segment(const Point& from, const Point& to) : origin(from), vector(to - from) {}

    Point evaluate(double t) const { return origin + vector * t; }
    // 0 for a segment of no length.
    double parameterOf(const Point& p) const;
};

// The point of line b nearest to line a. ok is false, and the result a's
// origin, when the squared sine between them is below tolerance.
Point closestPointOnLine(const Line& a, const Line& b, bool& ok, double tolerance);

// A plane with an in-plane frame: u keeps its length, v is kept at right
// angles to u within the plane. A u that is zero or along the normal leaves
// v zero.
struct Plane {
    Point origin;
    UnitVector normal;
    Vector u;
    Vector v;

    Plane() = default;
    Plane(const Point& o, const UnitVector& n, const Vector& pu, const Vector& pv, bool keepLength);
    // The normal is the unit vector of u × v.
    Plane(const Point& o, const Vector& pu, const Vector& pv, bool keepLength);

    // v loses its parts along u and the normal; keepLength scales v to u's length.
    void orthogonalize(bool keepLength);
    Point evaluate(double s, double t) const { return origin + u * s + v * t; }
    // (s, t) in units of u and v.
    Point2 parametersOf(const Point& p) const;
    // d of normal · x + d = 0.
    double getD() const { return -dot(normal, Vector(origin.x, origin.y, origin.z)); }

    // The line where a and b meet; parallel planes give ok false and the line
    // {a.origin, a.normal}.
    static void intersect(Line& out, const Plane& a, const Plane& b, bool& ok);
    // in moved by M. Used in place (out is in), only the normal changes: the
    // point and vector transforms write nothing into their own input.
    static void transform(Plane& out, const Plane& in, const AffineMatrix& M);
};

struct Interval {
    double min = 1;
    double max = 0;

    constexpr Interval() = default;
    constexpr Interval(double lo, double hi) : min(lo), max(hi) {}
    explicit constexpr Interval(double value) : min(value), max(value) {}

    bool isUnset() const { return min > max; }
    void set(double lo, double hi) {
        min = lo;
        max = hi;
    }
    void get(double& lo, double& hi) const {
        lo = min;
        hi = max;
    }
    Point2 toPoint2() const { return {min, max}; }
    // -1 when unset.
    double length() const { return isUnset() ? -1 : max - min; }
    void extend(double x);
    bool intersects(const Interval& other, double tolerance) const;
    // The overlap of a and b; a gap narrower than tolerance gives the gap
    // itself, a wider one [0, 0].
    static void intersectWithin(Interval& out, const Interval& a, const Interval& b, double tolerance);
};

struct Box2 {
    Point2 min{1, 1};
    Point2 max{0, 0};

    constexpr Box2() = default;
    explicit constexpr Box2(const Point2& p) : min(p), max(p) {}

    bool isUnset() const { return min.x > max.x; }
    void extend(const Point2& p);
    void intersect(const Box2& other);
    bool contains(const Point2& p, double tolerance) const;
    // (-1, -1) when unset.
    Point2 size() const;
    Point2 center() const { return (min + max) * 0.5; }
    static void transform(Box2& out, const Box2& in, const AffineMatrix2d& M);
    // For a set box: 0 the segment misses it, 1 lies inside, 2 crosses the
    // boundary once, 3 crosses the box, 4 undecided by the end points' regions.
    int classifySegment(const Point2& a, const Point2& b) const;
};

struct Box3 {
    Point min{1, 1, 1};
    Point max{0, 0, 0};

    constexpr Box3() = default;
    explicit constexpr Box3(const Point& p) : min(p), max(p) {}
    constexpr Box3(const Point& lo, const Point& hi) : min(lo), max(hi) {}

    bool isUnset() const { return min.x > max.x; }
    void extend(const Point& p);
    // An unset receiver stays unset; an unset other makes the receiver unset.
    void extend(const Box3& other);
    // (-1, -1, -1) when unset.
    Vector size() const;
    static void transform(Box3& out, const Box3& in, const AffineMatrix& M);
};

// True when the distance of one point from the line through the other two is
// at most tolerance times their distance, or two points coincide within tolerance.
bool areCollinear(const Point& a, const Point& b, const Point& c, double tolerance);

// Whether segments a0–a1 and b0–b1 meet; t is the parameter on a, point the
// meeting point, single whether collinear segments meet in one point.
bool intersectSegments2d(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1, double& t,
                         Point2& point, bool& single, double tolerance);

}  // namespace vnLinear
