#pragma once

// Double-precision geometry values: points, vectors, unit directions that
// know whether they are valid, homogeneous points and the single-precision
// vector of the graphics layer. Plain values, copied member by member.

namespace vnLinear {

// A vector whose squared length is at or below this has no direction.
inline constexpr double kLengthSquaredTolerance = 1e-24;
// Shorter 2D vectors are not normalised; smaller pivots make a matrix singular.
inline constexpr double kLengthTolerance = 1e-12;
// The squared sine of 1e-5 degrees: lines closer in angle count as parallel.
inline constexpr double kParallelSineSquared = 3.046174197867056e-14;
// The cosine of 1e-5 degrees: closer quaternions are interpolated linearly.
inline constexpr double kSlerpLinearCosine = 0.9999999999999848;

inline constexpr double degreesToRadians(double x) { return x * 0.017453292519943295; }

struct HomogeneousPoint;
struct UnitVector;

// A 2D position or 2D vector.
struct Point2 {
    double x = 0;
    double y = 0;

    constexpr Point2() = default;
    constexpr Point2(double px, double py) : x(px), y(py) {}

    void set(double px, double py) {
        x = px;
        y = py;
    }
    void assign(double px, double py) { set(px, py); }

    // Strict: each coordinate differs by less than tolerance.
    bool isEqual(const Point2& other, double tolerance) const;
    bool operator==(const Point2& other) const = default;

    double length() const;
    // Scales to length 1; false, and unchanged, when shorter than kLengthTolerance.
    bool normalize();

    static const Point2 Origin;
};

inline constexpr Point2 Point2::Origin{0, 0};

inline Point2 operator+(const Point2& a, const Point2& b) { return {a.x + b.x, a.y + b.y}; }
inline Point2 operator-(const Point2& a, const Point2& b) { return {a.x - b.x, a.y - b.y}; }
inline Point2 operator*(const Point2& a, double s) { return {a.x * s, a.y * s}; }

// A displacement or direction in 3D, not necessarily of unit length.
struct Vector {
    double x = 0;
    double y = 0;
    double z = 0;

    constexpr Vector() = default;
    constexpr Vector(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
    constexpr Vector(const UnitVector& u);
    explicit Vector(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void toFloat(float* out) const;
    double length() const;
    // Becomes its unit vector (zero when it has no direction); returns the validity.
    bool normalize();

    static const Vector X;
    static const Vector Y;
    static const Vector Z;
    static const Vector Zero;
};

inline constexpr Vector Vector::X{1, 0, 0};
inline constexpr Vector Vector::Y{0, 1, 0};
inline constexpr Vector Vector::Z{0, 0, 1};
inline constexpr Vector Vector::Zero{0, 0, 0};

inline Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector operator-(const Vector& a) { return {-a.x, -a.y, -a.z}; }
inline Vector operator*(const Vector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A position in 3D.
struct Point {
    double x = 0;
    double y = 0;
    double z = 0;

    constexpr Point() = default;
    constexpr Point(double px, double py, double pz) : x(px), y(py), z(pz) {}
    explicit constexpr Point(const Point2& p) : x(p.x), y(p.y), z(0) {}
    // Divides by w; a zero w is the caller's concern.
    explicit Point(const HomogeneousPoint& p);

    // Strict: each coordinate differs by less than tolerance.
    bool isEqual(const Point& other, double tolerance) const;
    bool operator==(const Point& other) const = default;

    static const Point Origin;
};

inline constexpr Point Point::Origin{0, 0, 0};

inline Point operator+(const Point& p, const Vector& v) { return {p.x + v.x, p.y + v.y, p.z + v.z}; }
inline Point operator-(const Point& p, const Vector& v) { return {p.x - v.x, p.y - v.y, p.z - v.z}; }
inline Vector operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A direction of length 1, or the zero vector flagged invalid. Every
// constructor and set() normalise; a squared length at or below
// kLengthSquaredTolerance gives the invalid zero vector.
struct UnitVector {
    double x = 0;
    double y = 0;
    double z = 0;
    bool valid = false;

    constexpr UnitVector() = default;
    UnitVector(double vx, double vy, double vz);
    explicit UnitVector(const Vector& v) : UnitVector(v.x, v.y, v.z) {}

    void set(const Vector& v) { *this = UnitVector(v); }
    UnitVector operator-() const;

    // Strict, per component; the validity is not compared.
    bool isEqual(const UnitVector& other, double tolerance) const;

    // Turns a towards b by the fraction t of the angle between them; an
    // invalid a or b gives a.
    static UnitVector slerp(const UnitVector& a, const UnitVector& b, double t);

    static const UnitVector X;
    static const UnitVector Y;
    static const UnitVector Z;

private:
    struct Exact {};
    constexpr UnitVector(double vx, double vy, double vz, Exact) : x(vx), y(vy), z(vz), valid(true) {}
};

inline constexpr UnitVector UnitVector::X{1, 0, 0, Exact{}};
inline constexpr UnitVector UnitVector::Y{0, 1, 0, Exact{}};
inline constexpr UnitVector UnitVector::Z{0, 0, 1, Exact{}};

constexpr Vector::Vector(const UnitVector& u) : x(u.x), y(u.y), z(u.z) {}

// A point in homogeneous coordinates.
struct HomogeneousPoint {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 0;

    constexpr HomogeneousPoint() = default;
    constexpr HomogeneousPoint(double px, double py, double pz, double pw) : x(px), y(py), z(pz), w(pw) {}
    explicit constexpr HomogeneousPoint(const Point& p) : x(p.x), y(p.y), z(p.z), w(1) {}

    // Inside -w..w in x and y and above -w in z; testFar also cuts at z = w.
    bool isInsideClipVolume(bool testFar) const;
};

// A vector or normal as the graphics layer takes it.
struct Vector3f {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr Vector3f() = default;
    constexpr Vector3f(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}
    explicit Vector3f(const Vector& v);

    float length() const;

    static const Vector3f Zero;
};

inline constexpr Vector3f Vector3f::Zero{0, 0, 0};

double distance(const Point& a, const Point& b);
double distance(const Point2& a, const Point2& b);
double squaredDistance(const Point& a, const Point& b);

// a × b, from the components as they are (unit vectors convert to vectors).
Vector cross(const Vector& a, const Vector& b);
// The component of v along d.
Vector projectOnto(const Vector& v, const UnitVector& d);
// In radians, from the dot product clamped to [-1, 1].
double angleBetween(const UnitVector& a, const UnitVector& b);
// In [-pi, pi], positive when b is counter-clockwise from a; 0 when either has no direction.
double signedAngle(const Point2& a, const Point2& b);
// A vector at right angles to v, not normalised; never zero for a non-zero v.
Vector perpendicular(const Vector& v);
// The coordinate axis of v's largest component, with its sign.
UnitVector principalAxis(const Vector& v);
Point lerp(const Point& a, const Point& b, double t);
Point2 lerp(const Point2& a, const Point2& b, double t);

}  // namespace vnLinear
