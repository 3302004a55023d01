#pragma once

// Matrices and quaternions. Row-vector convention throughout: a point
// transforms as p' = p · M, and the product A · B applies A first. The rows of
// an affine matrix are the images of the axes, then the translation.
//
// A transform into an output value requires the output to be another object
// than the input: given the same object it writes nothing.

#include "Base/vnLinear.h"

namespace vnLinear {

struct Line;
struct ProjMatrix;

// Placement in 3D: rows x, y, z axis, then the translation.
struct AffineMatrix {
    double m[4][3];

    constexpr AffineMatrix() : AffineMatrix(1.0) {}
    // value on the diagonal, zero elsewhere and zero translation.
    explicit constexpr AffineMatrix(double value)
        : m{{value, 0, 0}, {0, value, 0}, {0, 0, value}, {0, 0, 0}} {}
    // Twelve floats in member order.
    explicit AffineMatrix(const float* values);
    // Drops the fourth column.
    explicit AffineMatrix(const ProjMatrix& p);

    void setAxes(const Point& origin, const Vector& x, const Vector& y, const Vector& z);
    void getAxes(Point& origin, Vector& x, Vector& y, Vector& z) const;
    Point getOrigin() const { return {m[3][0], m[3][1], m[3][2]}; }
    Vector getYAxis() const { return {m[1][0], m[1][1], m[1][2]}; }
    Vector getZAxis() const { return {m[2][0], m[2][1], m[2][2]}; }

    // out = a · b; out may be a or b.
    static void multiply(AffineMatrix& out, const AffineMatrix& a, const AffineMatrix& b);
    // this = other · this (other applies first).
    void preMultiply(const AffineMatrix& other) { multiply(*this, other, *this); }
    // this = this · other.
    void postMultiply(const AffineMatrix& other) { multiply(*this, *this, other); }

    // A translation in this matrix's own frame, applied before it.
    void translateLocal(double x, double y, double z);
    void translateLocal(const Vector& v) { translateLocal(v.x, v.y, v.z); }
    void scaleLocal(double sx, double sy, double sz);
    void scaleLinear(double s);
    // this = R(angle, axis) · this; angle in radians, counter-clockwise looking
    // down the axis towards the origin.
    void rotate(double angle, const UnitVector& axis);
    // The same about a line through its origin.
    void rotateAbout(double angle, const Line& line);
    // this = R · this for the rotation that turns from into to.
    void setRotationBetween(const UnitVector& from, const UnitVector& to);
    // Rotations about this matrix's own z and x axes.
    void rotateZ(double angle);
    void rotateX(double angle);

    double determinant() const;
    void transformPoint(Point& out, const Point& p) const;
    void transformVector(Vector& out, const Vector& v) const;

    bool operator==(const AffineMatrix& other) const;
    bool operator!=(const AffineMatrix& other) const { return !(*this == other); }

    // False, and unchanged bit for bit, when a pivot is below kLengthTolerance.
    bool invert();
    bool setInverse(const AffineMatrix& other);
    // The inverse transpose of m's linear part with zero translation, negated
    // when m mirrors; ok false leaves out equal to m.
    static void normalMatrix(AffineMatrix& out, const AffineMatrix& m, bool& ok);

    static const AffineMatrix Identity;
};

inline constexpr AffineMatrix AffineMatrix::Identity{};

// Placement in 2D: rows x, y axis, then the translation.
struct AffineMatrix2d {
    double m[3][2];

    constexpr AffineMatrix2d() : AffineMatrix2d(1.0) {}
    explicit constexpr AffineMatrix2d(double value) : m{{value, 0}, {0, value}, {0, 0}} {}

    // this = this · other.
    void postMultiply(const AffineMatrix2d& other);
    void translateLocal(double x, double y);
    void scaleLocal(double sx, double sy);
    void rotate(double angle);

    void transformPoint(Point2& out, const Point2& p) const;

    bool invert();
    bool setInverse(const AffineMatrix2d& other);
};

struct Matrix4f;

// AffineMatrix in single precision.
struct AffineMatrixf {
    float m[4][3];

    constexpr AffineMatrixf() : AffineMatrixf(1.0f) {}
    explicit constexpr AffineMatrixf(float value)
        : m{{value, 0, 0}, {0, value, 0}, {0, 0, value}, {0, 0, 0}} {}
    explicit AffineMatrixf(const AffineMatrix& a);
    // The first three entries of each row.
    explicit AffineMatrixf(const Matrix4f& p);

    void transformPoint(Vector3f& out, const Vector3f& p) const;
    // Every entry differs by less than tolerance.
    bool isEqual(const AffineMatrixf& other, float tolerance) const;

    static const AffineMatrixf Identity;
};

inline constexpr AffineMatrixf AffineMatrixf::Identity{};

// 4 by 4 projection, row by row.
struct ProjMatrix {
    double m[4][4];

    constexpr ProjMatrix() : ProjMatrix(1.0) {}
    explicit constexpr ProjMatrix(double value)
        : m{{value, 0, 0, 0}, {0, value, 0, 0}, {0, 0, value, 0}, {0, 0, 0, value}} {}
    // Rows (row, 0) and (translation, 1).
    explicit ProjMatrix(const AffineMatrix& a);

    static void multiply(ProjMatrix& out, const ProjMatrix& a, const ProjMatrix& b);
    void preMultiply(const ProjMatrix& other) { multiply(*this, other, *this); }

    void transform(HomogeneousPoint& out, const HomogeneousPoint& p) const;
    // (x, y, z, 1) · M.
    void transformPoint(HomogeneousPoint& out, const Point& p) const;
    // By the upper-left 3 by 3.
    void transformVector(Vector& out, const Vector& v) const;

    bool invert();

    static const ProjMatrix Identity;
};

inline constexpr ProjMatrix ProjMatrix::Identity{};

// ProjMatrix in single precision. Its memory order (translation in elements
// 12 to 14) is the column-major order OpenGL ES expects.
struct Matrix4f {
    float m[16];

    constexpr Matrix4f() : Matrix4f(1.0f) {}
    explicit constexpr Matrix4f(float value)
        : m{value, 0, 0, 0, 0, value, 0, 0, 0, 0, value, 0, 0, 0, 0, value} {}
    explicit Matrix4f(const ProjMatrix& p);
    explicit Matrix4f(const AffineMatrixf& a);
    explicit Matrix4f(const AffineMatrix& a);
    static Matrix4f fromAffine(const AffineMatrix& a) { return Matrix4f(a); }

    float at(int row, int column) const { return m[row * 4 + column]; }
    // this = this · other.
    void postMultiply(const Matrix4f& other);
    bool isEqual(const Matrix4f& other, float tolerance) const;

    static const Matrix4f Identity;
};

inline constexpr Matrix4f Matrix4f::Identity{};

// A rotation; w is the scalar part.
struct Quaternion {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(double qx, double qy, double qz, double qw) : x(qx), y(qy), z(qz), w(qw) {}

    // The rotation into M's linear part; M's translation becomes zero.
    void toMatrix(AffineMatrix& M) const;
    // The rotation whose axis rows are x, y and z.
    void fromAxes(const UnitVector& ax, const UnitVector& ay, const Vector& az);
    // Divides by the norm (no zero test).
    void normalize();
    // Along the shorter arc; linear when closer than 1e-5 degrees.
    static void slerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, double t);
};

}  // namespace vnLinear
