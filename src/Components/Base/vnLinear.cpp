/*
 * Does the out-of-line arithmetic of the points, vectors and unit directions. Normalising goes
 * through the UnitVector constructor, which decides whether a direction exists; only Point2 has
 * its own length test. Angles come from a clamped arc cosine, and slerp feeds such an angle to the
 * rotation helper. Nothing is kept between calls.
 */
#include "Base/vnLinear.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vnLinear {

namespace {

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN;
// the clamp turns that into an angle of 0.
double clampedAcos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

// Rodrigues' rotation of v about the unit axis by angle.
Vector rotated(const Vector& v, const Vector& axis, double angle) {
    // Turning leaves the part along the axis alone and swings the rest towards axis × across. X
    // about Z by pi/2 has along 0 and across X, and gives Z × X = Y.
    const Vector along = axis * dot(v, axis);
    const Vector across = v - along;
    return along + across * std::cos(angle) + cross(axis, across) * std::sin(angle);
}

}  // namespace

bool Point2::isEqual(const Point2& other, double tolerance) const {
    return std::fabs(x - other.x) < tolerance && std::fabs(y - other.y) < tolerance;
}

double Point2::length() const { return std::sqrt(x * x + y * y); }

bool Point2::normalize() {
    const double len = length();
    if (len < kLengthTolerance) return false;
    x /= len;
    y /= len;
    return true;
}

void Vector::toFloat(float* out) const {
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(z);
}

double Vector::length() const { return std::sqrt(x * x + y * y + z * z); }

bool Vector::normalize() {
    const UnitVector u(*this);
    *this = u;
    return u.valid;
}

Point::Point(const HomogeneousPoint& p) : x(p.x / p.w), y(p.y / p.w), z(p.z / p.w) {}

bool Point::isEqual(const Point& other, double tolerance) const {
    return std::fabs(x - other.x) < tolerance && std::fabs(y - other.y) < tolerance &&
           std::fabs(z - other.z) < tolerance;
}

UnitVector::UnitVector(double vx, double vy, double vz) {
    const double s = vx * vx + vy * vy + vz * vz;
    // A NaN sum also fails this test, so it too leaves the zero, invalid defaults.
    if (s > kLengthSquaredTolerance) {
        const double f = 1 / std::sqrt(s);
        x = vx * f;
        y = vy * f;
        z = vz * f;
        valid = true;
    }
}

UnitVector UnitVector::operator-() const {
    UnitVector r = *this;
    r.x = -x;
    r.y = -y;
    r.z = -z;
    return r;
}

bool UnitVector::isEqual(const UnitVector& other, double tolerance) const {
    return std::fabs(x - other.x) < tolerance && std::fabs(y - other.y) < tolerance &&
           std::fabs(z - other.z) < tolerance;
}

UnitVector UnitVector::slerp(const UnitVector& a, const UnitVector& b, double t) {
    if (!a.valid || !b.valid) return a;
    const UnitVector axis(cross(a, b));
    const double full = clampedAcos(dot(a, b));
    const double angle = full * t;
    if (axis.valid) return UnitVector(rotated(a, axis, angle));
    // Without a valid axis the directions are either equal or opposite, and the angle tells which.
    // Opposite ones turn about an arbitrary perpendicular: X to -X at t = 0.5 uses -Z and gives
    // -Y.
    if (full > std::numbers::pi / 2) {
        const UnitVector turn(perpendicular(a));
        if (turn.valid) return UnitVector(rotated(a, turn, angle));
        return UnitVector(Vector(a));
    }
    return a;
}

bool HomogeneousPoint::isInsideClipVolume(bool testFar) const {
    // A negative w always fails, since x cannot be both at least -w and at most w.
    return -w <= x && x <= w && -w <= y && y <= w && -w <= z && (!testFar || z <= w);
}

Vector3f::Vector3f(const Vector& v)
    : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)), z(static_cast<float>(v.z)) {}

float Vector3f::length() const { return std::sqrt(x * x + y * y + z * z); }

double distance(const Point& a, const Point& b) { return (a - b).length(); }

double distance(const Point2& a, const Point2& b) { return (a - b).length(); }

double squaredDistance(const Point& a, const Point& b) {
    const Vector d = a - b;
    return dot(d, d);
}

Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y};
}

Vector projectOnto(const Vector& v, const UnitVector& d) { return Vector(d) * dot(v, d); }

double angleBetween(const UnitVector& a, const UnitVector& b) { return clampedAcos(dot(a, b)); }

double signedAngle(const Point2& a, const Point2& b) {
    const UnitVector ua(a.x, a.y, 0), ub(b.x, b.y, 0);
    if (!ua.valid || !ub.valid) return 0;
    const double angle = clampedAcos(dot(ua, ub));
    return a.x * b.y - b.x * a.y < 0 ? -angle : angle;
}

Vector perpendicular(const Vector& v) {
    // When all components share a sign, the shifted vector (z, x, y) could be parallel to v and
    // the product zero. For (1, 1, 1) the flipped sign gives (-1, 1, 1) × v = (0, 2, -2).
    const double s = v.x * v.y > 0 && v.y * v.z > 0 ? -1 : 1;
    return cross(Vector(s * v.z, v.x, v.y), v);
}

UnitVector principalAxis(const Vector& v) {
    const double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    // On a tie y wins over x and z, and z over x; a zero v ends in the y case and comes back
    // invalid.
    if (ax > ay && ax > az) return UnitVector(v.x, 0, 0);
    if (ay >= az) return UnitVector(0, v.y, 0);
    return UnitVector(0, 0, v.z);
}

Point lerp(const Point& a, const Point& b, double t) {
    return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t};
}

Point2 lerp(const Point2& a, const Point2& b, double t) {
    return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t};
}

}  // namespace vnLinear
