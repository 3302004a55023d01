// Points, vectors, unit vectors, matrices, quaternions, lines, planes, boxes
// and intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"

using namespace vnLinear;

namespace {

constexpr double kPi = std::numbers::pi;

// A tolerance of 0 demands exact equality, which several cases use where the arithmetic has no
// rounding.
void expectNear(const Vector& a, const Vector& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const Point& a, const Point& b, double tol = 1e-12) {
    expectNear(a - Point::Origin, b - Point::Origin, tol);
}

// Stricter than comparing numbers, since 0 and -0 differ here; it shows that a matrix was left
// untouched or copied as it was.
bool sameBits(const AffineMatrix& a, const AffineMatrix& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

AffineMatrix translation(double x, double y, double z) {
    AffineMatrix t;
    t.translateLocal(x, y, z);
    return t;
}

// The fixed seed restarts the same sequence for each object, so a failing trial can be repeated.
// Adding or removing a draw changes the values that follow it.
struct Random {
    std::mt19937 rng{1234};
    double operator()(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
};

// A random rotation with a random translation and scale, well conditioned.
AffineMatrix randomAffine(Random& r) {
    AffineMatrix m;
    m.rotate(r(-kPi, kPi), UnitVector(r(-1, 1), r(-1, 1), r(-1, 1)));
    m.rotate(r(-kPi, kPi), UnitVector::X);
    // Scale factors between 0.5 and 2 keep the size of the determinant between 0.125 and 8, well
    // away from singular. The order in which the three draws are made is up to the compiler, as
    // they are function arguments.
    m.scaleLocal(r(0.5, 2), r(0.5, 2), r(0.5, 2));
    m.translateLocal(r(-10, 10), r(-10, 10), r(-10, 10));
    return m;
}

}  // namespace

// Points and vectors ---------------------------------------------------------

TEST(Linear, UnitVectorsAreUnitOrInvalidZero) {
    // A squared length must exceed 1e-24 to count: 2e-12 squares to 4e-24 and passes, 1e-13
    // squares to 1e-26 and fails. The vector (0, -3, 4) has length 5, giving (0, -0.6, 0.8).
    const struct {
        Vector in;
        Vector out;
        bool valid;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, false},     {{1e-13, 0, 0}, {0, 0, 0}, false},
        {{1e-12, 0, 0}, {0, 0, 0}, false},  // squared length exactly at the tolerance
        {{2e-12, 0, 0}, {1, 0, 0}, true},  {{0, -3, 4}, {0, -0.6, 0.8}, true},
    };
    for (const auto& c : cases) {
        const UnitVector u(c.in);
        EXPECT_EQ(u.valid, c.valid) << c.in.x;
        expectNear(u, c.out, 1e-15);
        // Normalising in place follows the same rule, and a vector that is too short becomes zero:
        // 1e-13 left as it was would miss the 1e-15 tolerance.
        Vector v = c.in;
        EXPECT_EQ(v.normalize(), c.valid);
        expectNear(v, c.out, 1e-15);
    }
    const UnitVector n = -UnitVector::Y;
    EXPECT_TRUE(n.valid);
    expectNear(n, {0, -1, 0}, 0);
}

// Unlike Vector, a Point2 that is too short to normalise keeps its value.
TEST(Linear, Point2Normalize) {
    Point2 small(1e-13, 0);
    EXPECT_FALSE(small.normalize());
    EXPECT_EQ(small, Point2(1e-13, 0));
    Point2 p(3, 4);
    EXPECT_TRUE(p.normalize());
    EXPECT_TRUE(p.isEqual(Point2(0.6, 0.8), 1e-15));
}

TEST(Linear, VectorFunctions) {
    // Positive angles run counterclockwise from the first argument to the second. Lengths do not
    // matter, a zero vector gives 0, and opposite directions give pi rather than -pi.
    EXPECT_DOUBLE_EQ(signedAngle({1, 0}, {0, 1}), kPi / 2);
    EXPECT_DOUBLE_EQ(signedAngle({0, 1}, {1, 0}), -kPi / 2);
    EXPECT_EQ(signedAngle({1, 0}, {0, 0}), 0);
    EXPECT_DOUBLE_EQ(signedAngle({2, 0}, {-1, 0}), kPi);

    expectNear(perpendicular({1, 1, 1}), {0, 2, -2}, 0);
    // The dot product must be exactly 0, not merely small, and the length check rules out a zero
    // vector as a trivial answer.
    for (const Vector v : {Vector(1, 1, 1), Vector(0, 0, 1), Vector(-2, 5, 0.5), Vector(1, 0, 0)}) {
        const Vector p = perpendicular(v);
        EXPECT_EQ(dot(p, v), 0) << v.x << "," << v.y << "," << v.z;
        EXPECT_GT(p.length(), 0);
    }

    // The component of largest size picks the axis and its sign picks the direction. On a tie y
    // wins over x, as in (-3, 3, 1), and over z, as in (0, 2, 2).
    const struct {
        Vector v;
        Vector axis;
    } axes[] = {
        {{-3, 3, 1}, {0, 1, 0}}, {{0, 0, -2}, {0, 0, -1}}, {{-4, 3, 1}, {-1, 0, 0}}, {{0, 2, 2}, {0, 1, 0}}};
    for (const auto& c : axes) expectNear(principalAxis(c.v), c.axis, 0);

    expectNear(cross(UnitVector::X, Vector::Y), Vector::Z, 0);
    expectNear(projectOnto({3, 4, 5}, UnitVector::Y), {0, 4, 0}, 0);
    EXPECT_DOUBLE_EQ(angleBetween(UnitVector::X, UnitVector(1, 1, 0)), kPi / 4);
    EXPECT_DOUBLE_EQ(distance(Point(1, 2, 3), Point(4, 6, 3)), 5);
    EXPECT_DOUBLE_EQ(squaredDistance(Point(1, 2, 3), Point(4, 6, 3)), 25);
    EXPECT_EQ(lerp(Point2(0, 0), Point2(2, 4), 0.25), Point2(0.5, 1));
    EXPECT_DOUBLE_EQ(degreesToRadians(180), kPi);
}

TEST(Linear, SlerpOfUnitVectors) {
    // Opposite directions have no single arc between them, so only the properties shared by every
    // valid halfway answer are checked: unit length and a right angle to the start.
    const UnitVector half = UnitVector::slerp(UnitVector::X, -UnitVector::X, 0.5);
    EXPECT_TRUE(half.valid);
    EXPECT_NEAR(dot(half, UnitVector::X), 0, 1e-15);
    EXPECT_NEAR(Vector(half).length(), 1, 1e-15);

    // A third of the quarter turn from X to Y is 30 degrees, or pi / 6.
    const UnitVector third = UnitVector::slerp(UnitVector::X, UnitVector::Y, 1.0 / 3);
    expectNear(third, {std::cos(kPi / 6), std::sin(kPi / 6), 0});
    const UnitVector same = UnitVector::slerp(UnitVector::Z, UnitVector::Z, 0.7);
    expectNear(same, UnitVector::Z, 0);
    // The two ends are not treated alike: an invalid start gives an invalid result, while an
    // invalid end gives back the start.
    const UnitVector fromInvalid = UnitVector::slerp(UnitVector(), UnitVector::Z, 0.5);
    EXPECT_FALSE(fromInvalid.valid);
    expectNear(UnitVector::slerp(UnitVector::Z, UnitVector(), 0.5), UnitVector::Z, 0);
}

TEST(Linear, StrictEquality) {
    EXPECT_FALSE(Point(1, 2, 3).isEqual(Point(1, 2, 3), 0));  // tolerance 0: never equal
    EXPECT_FALSE(Point2(1, 2).isEqual(Point2(1, 2), 0));
    EXPECT_FALSE(UnitVector::X.isEqual(UnitVector::X, 0));
    EXPECT_FALSE(Point(0, 0, 0).isEqual(Point(0.5, 0, 0), 0.5));  // a difference equal to the tolerance
    EXPECT_TRUE(Point(0, 0, 0).isEqual(Point(0.25, -0.25, 0.25), 0.5));
    // The operator compares exactly, so it accepts equal values that isEqual refuses at tolerance
    // 0.
    EXPECT_TRUE(Point2(1, 2) == Point2(1, 2));
}

TEST(Linear, ConversionsAndClipVolume) {
    EXPECT_EQ(Point(HomogeneousPoint(2, 4, 6, 2)), Point(1, 2, 3));
    const HomogeneousPoint h(Point(1, 2, 3));
    EXPECT_EQ(h.w, 1);
    EXPECT_EQ(Point(Point2(1, 2)), Point(1, 2, 0));
    // These values have exact float forms, so going through double and back must return the same
    // bits.
    const float f[3] = {0.5f, 1.5f, -2};
    float back[3];
    Vector(f).toFloat(back);
    EXPECT_EQ(std::memcmp(f, back, sizeof f), 0);
    EXPECT_FLOAT_EQ(Vector3f(Vector(3, 4, 0)).length(), 5);

    // The flag switches the far limit on: z = 2 with w = 1 is outside with true and inside with
    // false, while z = -1.5 and x = 1.5 fail either way. Points on the boundary, such as (1, -1,
    // 1, 1), are inside.
    const struct {
        HomogeneousPoint p;
        bool inside, insideNear;
    } clip[] = {{{0, 0, 0, 1}, true, true},
                {{1, -1, 1, 1}, true, true},
                {{0, 0, 2, 1}, false, true},
                {{0, 0, -1.5, 1}, false, false},
                {{1.5, 0, 0, 1}, false, false}};
    for (const auto& c : clip) {
        EXPECT_EQ(c.p.isInsideClipVolume(true), c.inside) << c.p.x << "," << c.p.z;
        EXPECT_EQ(c.p.isInsideClipVolume(false), c.insideNear) << c.p.x << "," << c.p.z;
    }
}

// Matrices and rotations -----------------------------------------------------

TEST(LinearMatrix, RotationsFollowTheRightHandRule) {
    AffineMatrix r;
    r.rotate(kPi / 2, UnitVector::X);
    Point p;
    r.transformPoint(p, Point(0, 1, 0));
    expectNear(p, {0, 0, 1}, 1e-15);

    // T(1, 0, 0) · Rz(90°): the translation applies first.
    AffineMatrix rz, tr;
    rz.rotate(kPi / 2, UnitVector::Z);
    // Points are rows multiplied from the left, so the first factor acts first: the origin moves
    // to (1, 0, 0) and is then turned to (0, 1, 0). Swapping the factors would leave it at (1, 0,
    // 0).
    AffineMatrix::multiply(tr, translation(1, 0, 0), rz);
    tr.transformPoint(p, Point::Origin);
    expectNear(p, {0, 1, 0}, 1e-15);

    // rotateZ turns the matrix's own axes: the x row moves towards the y row.
    AffineMatrix own;
    own.rotateZ(kPi / 2);
    Vector v;
    own.transformVector(v, Vector::X);
    expectNear(v, Vector::Y, 1e-15);
    own = AffineMatrix();
    own.rotateX(kPi / 2);
    own.transformVector(v, Vector::Y);
    expectNear(v, Vector::Z, 1e-15);

    // About a line through (1, 0, 0) along z: the origin goes to (1, -1, 0).
    AffineMatrix about;
    // Seen from the line the origin is at (-1, 0, 0); a quarter turn makes that (0, -1, 0), and
    // adding (1, 0, 0) back gives (1, -1, 0).
    about.rotateAbout(kPi / 2, Line(Point(1, 0, 0), Vector::Z));
    about.transformPoint(p, Point::Origin);
    expectNear(p, {1, -1, 0}, 1e-15);
}

// Naming one object as both output and input is a no-op, not an in-place transform: (1, 1, 1)
// stays put where a separate output would receive (2, 3, 4). Callers need a second object to get
// the result.
TEST(LinearMatrix, TransformsIntoTheirOwnInputWriteNothing) {
    const AffineMatrix t = translation(1, 2, 3);
    Point p(1, 1, 1);
    t.transformPoint(p, p);
    EXPECT_EQ(p, Point(1, 1, 1));
    Vector v(1, 0, 0);
    AffineMatrix(2.0).transformVector(v, v);
    expectNear(v, {1, 0, 0}, 0);
    HomogeneousPoint h(1, 2, 3, 1);
    ProjMatrix(2.0).transform(h, h);
    EXPECT_EQ(h.x, 1);
    Point2 q(1, 1);
    AffineMatrix2d(3.0).transformPoint(q, q);
    EXPECT_EQ(q, Point2(1, 1));
}

TEST(LinearMatrix, SingularInversionLeavesTheMatrix) {
    AffineMatrix twoEqualRows = translation(4, 5, 6);
    // The x and y rows are the same, so the determinant is exactly 0.
    twoEqualRows.setAxes({4, 5, 6}, {1, 2, 3}, {1, 2, 3}, {0, 0, 1});
    AffineMatrix tinyRow = translation(1, 1, 1);
    // The determinant here is 1e-13, not 0, yet it must count as singular too.
    tinyRow.scaleLocal(1, 1e-13, 1);
    for (const AffineMatrix& singular : {twoEqualRows, tinyRow}) {
        AffineMatrix m = singular;
        EXPECT_FALSE(m.invert());
        EXPECT_TRUE(sameBits(m, singular));
        // On failure a separate target does not keep its old value: it ends up as a copy of the
        // singular input. The normal matrix below follows the same rule.
        AffineMatrix target;
        EXPECT_FALSE(target.setInverse(singular));
        EXPECT_TRUE(sameBits(target, singular));
        // Starts true, so the check proves that failure is written to it.
        bool ok = true;
        AffineMatrix normal;
        AffineMatrix::normalMatrix(normal, singular, ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(sameBits(normal, singular));
    }
    ProjMatrix p(0.0);
    EXPECT_FALSE(p.invert());
    AffineMatrix2d flat(0.0);
    EXPECT_FALSE(flat.invert());
}

TEST(LinearMatrix, ZeroFirstPivotInvertsThroughTheRowSwap) {
    AffineMatrix m;
    // The x row begins with 0, so elimination cannot divide by the first entry and must swap rows
    // first.
    m.setAxes({1, 2, 3}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1});
    AffineMatrix inverse = m;
    ASSERT_TRUE(inverse.invert());
    AffineMatrix product;
    AffineMatrix::multiply(product, m, inverse);
    // An affine matrix has four rows of three; the fourth column is implied and not stored.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product.m[i][j], AffineMatrix::Identity.m[i][j], 1e-15);

    AffineMatrix2d m2;
    m2.m[0][0] = 0;
    m2.m[0][1] = 1;
    m2.m[1][0] = 1;
    m2.m[1][1] = 0;
    m2.translateLocal(3, 4);
    AffineMatrix2d inverse2;
    ASSERT_TRUE(inverse2.setInverse(m2));
    Point2 p, back;
    m2.transformPoint(p, {5, 7});
    inverse2.transformPoint(back, p);
    EXPECT_TRUE(back.isEqual({5, 7}, 1e-12));
}

// The normal matrix is the inverse transpose times the sign of the determinant, so a uniform scale
// of 2 gives 0.5. Mirroring x has the inverse transpose (-1, 1, 1) and determinant -1, giving (1,
// -1, -1).
TEST(LinearMatrix, NormalMatrix) {
    const struct {
        AffineMatrix m;
        double diagonal[3];
    } cases[] = {{AffineMatrix(1.0), {1, 1, 1}}, {AffineMatrix(2.0), {0.5, 0.5, 0.5}}};
    AffineMatrix mirror;
    mirror.scaleLocal(-1, 1, 1);
    mirror.translateLocal(3, 3, 3);
    bool ok = false;
    AffineMatrix n;
    AffineMatrix::normalMatrix(n, mirror, ok);
    ASSERT_TRUE(ok);
    const double mirrored[3] = {1, -1, -1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(n.m[i][i], mirrored[i]);
    for (const auto& c : cases) {
        AffineMatrix m = c.m;
        m.translateLocal(1, 2, 3);
        // The output may be the input here, unlike in the point and vector transforms. The loop
        // covers the fourth row as well, so the translation (1, 2, 3) has to be gone.
        AffineMatrix::normalMatrix(m, m, ok);  // in place
        ASSERT_TRUE(ok);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(m.m[i][j], i == j ? c.diagonal[i] : 0) << i << j;
    }
}

TEST(LinearMatrix, RotationBetween) {
    AffineMatrix m = translation(1, 2, 3);
    const AffineMatrix before = m;
    // Equal directions leave the whole matrix alone, translation included, rather than resetting
    // it to the identity.
    m.setRotationBetween(UnitVector(1, 2, 3), UnitVector(1, 2, 3));
    EXPECT_TRUE(sameBits(m, before));

    // Opposite directions do not determine a turning axis, so one has to be chosen; the starts
    // include an axis and two slanted directions to exercise that choice.
    for (const UnitVector& from : {UnitVector::X, UnitVector(1, 1, 1), UnitVector(0.3, -2, 0.5)}) {
        AffineMatrix r;
        r.setRotationBetween(from, -from);
        Vector v;
        r.transformVector(v, from);
        expectNear(v, -from, 1e-15);
        EXPECT_NEAR(r.determinant(), 1, 1e-15);  // a turn by pi, not a mirror

        AffineMatrix turn;
        const UnitVector to(2, -1, 0.5);
        turn.setRotationBetween(from, to);
        turn.transformVector(v, from);
        expectNear(v, to, 1e-15);
    }
}

TEST(LinearMatrix, RandomInversesGiveTheIdentity) {
    Random r;
    for (int n = 0; n < 10000; ++n) {
        const AffineMatrix m = randomAffine(r);
        AffineMatrix inverse, product;
        ASSERT_TRUE(inverse.setInverse(m));
        AffineMatrix::multiply(product, inverse, m);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) ASSERT_NEAR(product.m[i][j], AffineMatrix::Identity.m[i][j], 1e-9);

        ProjMatrix p(m);
        // Filling the fourth column makes the matrix truly projective, as an affine one has 0, 0,
        // 0, 1 there. The bottom entry is then drawn again from 1 to 2.
        for (int j = 0; j < 4; ++j) p.m[j][3] = r(-0.5, 0.5);
        p.m[3][3] = r(1, 2);
        ProjMatrix pInverse = p, pProduct;
        ASSERT_TRUE(pInverse.invert());
        ProjMatrix::multiply(pProduct, pInverse, p);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) ASSERT_NEAR(pProduct.m[i][j], ProjMatrix::Identity.m[i][j], 1e-9);
    }
}

// Turns a unit quaternion into a matrix and rebuilds it from the matrix rows, which are the
// rotated axes.
TEST(LinearMatrix, QuaternionsRoundTripThroughMatrices) {
    Random r;
    for (int n = 0; n < 2000; ++n) {
        Quaternion q(r(-1, 1), r(-1, 1), r(-1, 1), r(-1, 1));
        q.normalize();
        AffineMatrix m;
        q.toMatrix(m);
        Quaternion back;
        back.fromAxes(UnitVector(m.m[0][0], m.m[0][1], m.m[0][2]),
                      UnitVector(m.m[1][0], m.m[1][1], m.m[1][2]), m.getZAxis());
        // A quaternion and its negative describe the same rotation, so either may come back. A
        // negative dot product means the signs differ, and back is flipped before comparing.
        const double sign = back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z < 0 ? -1 : 1;
        ASSERT_NEAR(back.x * sign, q.x, 1e-12);
        ASSERT_NEAR(back.y * sign, q.y, 1e-12);
        ASSERT_NEAR(back.z * sign, q.z, 1e-12);
        ASSERT_NEAR(back.w * sign, q.w, 1e-12);
    }
    // Half a turn about z: (0, 0, 1, 0) maps x to -x.
    AffineMatrix m = translation(5, 5, 5);
    // The matrix starts with a translation of (5, 5, 5), so the exact result below also shows that
    // toMatrix clears it.
    Quaternion(0, 0, 1, 0).toMatrix(m);
    Point p;
    m.transformPoint(p, Point(1, 0, 0));
    expectNear(p, {-1, 0, 0}, 0);
}

TEST(LinearMatrix, QuaternionSlerp) {
    Quaternion q0(0.1, 0.2, 0.3, 0.9);
    q0.normalize();
    // The negated quaternion is the same rotation, so there is nothing to turn through. The result
    // takes the sign of the second argument, even at t = 0.
    const Quaternion q1(-q0.x, -q0.y, -q0.z, -q0.w);
    for (double t : {0.0, 0.3, 1.0}) {
        Quaternion out;
        Quaternion::slerp(out, q0, q1, t);
        EXPECT_NEAR(out.x, q1.x, 1e-15);
        EXPECT_NEAR(out.w, q1.w, 1e-15);
    }

    // Within 1e-5 degrees: the normalised straight line.
    const double tiny = degreesToRadians(0.5e-5) / 2;  // half angle of the rotation
    const Quaternion a(0, 0, 0, 1), b(0, 0, std::sin(tiny), std::cos(tiny));
    Quaternion out;
    Quaternion::slerp(out, a, b, 0.5);
    Quaternion linear(0, 0, b.z * 0.5, (1 + b.w) * 0.5);
    linear.normalize();
    // Exact equality holds only if slerp took the straight-line branch with matching arithmetic.
    EXPECT_EQ(out.z, linear.z);
    EXPECT_EQ(out.w, linear.w);

    // A quarter turn interpolated halfway is an eighth.
    const Quaternion quarter(0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
    Quaternion::slerp(out, a, quarter, 0.5);
    EXPECT_NEAR(out.z, std::sin(kPi / 8), 1e-15);
    EXPECT_NEAR(out.w, std::cos(kPi / 8), 1e-15);
}

TEST(LinearMatrix, SinglePrecisionForms) {
    AffineMatrix t = translation(1, 2, 3);
    t.rotate(0.5, UnitVector::Y);
    // The 16 floats are laid out row by row: the translation sits in 12 to 14, and 3 is the end of
    // the first row.
    const Matrix4f f(t);
    EXPECT_EQ(f.m[12], 1.0f);
    EXPECT_EQ(f.m[13], 2.0f);
    EXPECT_EQ(f.m[14], 3.0f);
    EXPECT_EQ(f.m[15], 1.0f);
    EXPECT_EQ(f.m[3], 0.0f);
    EXPECT_TRUE(Matrix4f::fromAffine(t).isEqual(f, 1e-7f));
    EXPECT_TRUE(Matrix4f(ProjMatrix(t)).isEqual(f, 1e-7f));
    EXPECT_TRUE(AffineMatrixf(f).isEqual(AffineMatrixf(t), 1e-7f));
    EXPECT_FALSE(AffineMatrixf(f).isEqual(AffineMatrixf(t), 0));

    Vector3f p;
    AffineMatrixf(translation(1, 2, 3)).transformPoint(p, Vector3f(1, 1, 1));
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.z, 4.0f);

    Matrix4f scale(2.0f), shifted = Matrix4f(translation(1, 0, 0));
    // Keeps w at 1, so the matrix scales x, y and z only.
    scale.m[15] = 1;
    scale.postMultiply(shifted);  // scale, then move
    EXPECT_EQ(scale.m[0], 2.0f);
    // The move comes after the scale, so it stays 1; in the other order it would be doubled to 2.
    EXPECT_EQ(scale.m[12], 1.0f);
}

TEST(LinearMatrix, CompositionHelpers) {
    AffineMatrix m;
    m.scaleLocal(2, 3, 4);
    // The step of (1, 1, 1) is scaled by the matrix already there, which puts the origin at (2, 3,
    // 4).
    m.translateLocal(Vector(1, 1, 1));  // in m's own frame
    EXPECT_EQ(m.getOrigin(), Point(2, 3, 4));
    // Only the axes shrink and the origin stays. The determinant goes from 2 * 3 * 4 = 24 to 24 /
    // 8 = 3.
    m.scaleLinear(0.5);
    EXPECT_EQ(m.getOrigin(), Point(2, 3, 4));
    expectNear(m.getZAxis(), {0, 0, 2}, 0);
    EXPECT_DOUBLE_EQ(m.determinant(), 3);

    AffineMatrix a = translation(1, 0, 0), b = translation(0, 1, 0);
    a.postMultiply(AffineMatrix(2.0));  // move, then scale
    b.preMultiply(AffineMatrix(2.0));   // scale, then move
    EXPECT_EQ(a.getOrigin(), Point(2, 0, 0));
    EXPECT_EQ(b.getOrigin(), Point(0, 1, 0));
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a != a);

    Point o;
    Vector x, y, z;
    a.getAxes(o, x, y, z);
    AffineMatrix c;
    c.setAxes(o, x, y, z);
    EXPECT_TRUE(sameBits(a, c));

    AffineMatrix2d m2;
    // Local operations act on the point before the earlier ones: (1, 0) is scaled to (2, 0) and
    // then turned to (0, 2).
    m2.rotate(kPi / 2);
    m2.scaleLocal(2, 1);
    m2.postMultiply(AffineMatrix2d());
    Point2 p;
    m2.transformPoint(p, {1, 0});
    EXPECT_TRUE(p.isEqual({0, 2}, 1e-15));

    ProjMatrix pm(translation(0, 0, 1));
    HomogeneousPoint h;
    pm.transformPoint(h, Point(1, 2, 3));
    EXPECT_EQ(h.z, 4);
    EXPECT_EQ(h.w, 1);
    Vector v;
    // A vector ignores the translation, while the point above moved from z = 3 to 4.
    pm.transformVector(v, Vector(1, 2, 3));
    expectNear(v, {1, 2, 3}, 0);
    ProjMatrix twice = pm;
    twice.preMultiply(pm);
    EXPECT_EQ(twice.m[3][2], 2);
    EXPECT_TRUE(sameBits(AffineMatrix(ProjMatrix(a)), a));
    // The twelve floats are read as four rows of three, with the origin last.
    const float twelve[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9};
    EXPECT_EQ(AffineMatrix(twelve).getOrigin(), Point(7, 8, 9));
}

// Lines, planes, boxes and intervals ------------------------------------------

TEST(LinearGeometry, UnsetBoxesAndIntervalsRestrictNothing) {
    // An unset box means no limit: it contains every point, and extending it leaves it unset. To
    // start collecting points, build the box from the first one, as done below.
    Box2 unset;
    EXPECT_TRUE(unset.contains({1e300, -5}, 0));
    unset.extend({5, 5});
    EXPECT_TRUE(unset.isUnset());
    EXPECT_EQ(unset.size(), Point2(-1, -1));

    Box2 box(Point2(5, 5));
    box.extend({7, 3});
    EXPECT_EQ(box.min, Point2(5, 3));
    EXPECT_EQ(box.max, Point2(7, 5));
    EXPECT_EQ(box.center(), Point2(6, 4));
    EXPECT_TRUE(box.contains({5, 3}, 0));  // the boundary is inside
    EXPECT_TRUE(box.contains({7, 5}, 0));
    EXPECT_FALSE(box.contains({7.01, 5}, 0));
    EXPECT_TRUE(box.contains({7.01, 5}, 0.02));

    Box2 cut;
    cut.intersect(box);  // an unset receiver takes the other box
    EXPECT_EQ(cut.min, box.min);
    // An unset box places no limit, so intersecting with it changes nothing.
    cut.intersect(Box2());
    EXPECT_EQ(cut.max, box.max);
    Box2 other(Point2(6, 0));
    other.extend({9, 4});
    cut.intersect(other);
    EXPECT_EQ(cut.min, Point2(6, 3));
    EXPECT_EQ(cut.max, Point2(7, 4));

    EXPECT_EQ(Interval().length(), -1);
    // A minimum above the maximum marks an interval as unset, with length -1, whereas a single
    // value is set and has length 0.
    EXPECT_EQ(Interval(1, 0).length(), -1);
    EXPECT_EQ(Interval(2).length(), 0);
    Interval i(1, 0);
    i.extend(5);
    EXPECT_TRUE(i.isUnset());
    Interval j(2);
    j.extend(-1);
    j.extend(3);
    EXPECT_EQ(j.toPoint2(), Point2(-1, 3));

    Box3 b3(Point(0, 0, 0), Point(1, 1, 1));
    b3.extend(Point(2, -1, 0.5));
    EXPECT_EQ(b3.min, Point(0, -1, 0));
    EXPECT_EQ(b3.max, Point(2, 1, 1));
    Box3 grown = b3;
    grown.extend(Box3(Point(-1, 0, 0), Point(0, 0, 5)));
    EXPECT_EQ(grown.min, Point(-1, -1, 0));
    EXPECT_EQ(grown.max, Point(2, 1, 5));
    // Extending a box by itself must leave it as it was.
    grown.extend(grown);
    EXPECT_EQ(grown.max, Point(2, 1, 5));
    b3.extend(Box3());  // an unset box absorbs the union
    EXPECT_TRUE(b3.isUnset());
    EXPECT_EQ(b3.size().x, -1);
    // An unset receiver stays unset in a union, although in an intersection it takes over the
    // other box.
    Box3 stays;
    stays.extend(Box3(Point(1, 1, 1)));
    EXPECT_TRUE(stays.isUnset());
}

TEST(LinearGeometry, IntervalOverlaps) {
    // The comparison is strict, so intervals that merely touch do not intersect at tolerance 0. A
    // gap of 0.05 is bridged by a tolerance of 0.1, and an unset interval meets any other.
    const struct {
        Interval a, b;
        double tolerance;
        bool intersects;
    } cases[] = {{{0, 1}, {1, 2}, 0, false},    {{0, 1}, {0.5, 2}, 0, true}, {{0, 1}, {1.05, 2}, 0.1, true},
                 {{0, 1}, {1.05, 2}, 0, false}, {{0, 1}, {-2, 0}, 0, false}, {{0, 1}, {}, 0, true},
                 {{}, {5, 6}, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.a.intersects(c.b, c.tolerance), c.intersects) << c.b.min << " " << c.tolerance;

    // When the tolerance bridges a gap the result is the gap itself, {1, 1.05}. A gap that is too
    // wide gives {0, 0}, and an unset input gives the other one.
    const struct {
        Interval a, b;
        double tolerance;
        Interval out;
    } within[] = {{{0, 1}, {1.05, 2}, 0.1, {1, 1.05}},
                  {{0, 1}, {1.05, 2}, 0.01, {0, 0}},
                  {{0, 1}, {0.5, 2}, 0, {0.5, 1}},
                  {{}, {3, 4}, 0, {3, 4}},
                  {{3, 4}, {}, 0, {3, 4}}};
    for (const auto& c : within) {
        // Starts at an unrelated value, so a row passes only if the function writes its output.
        Interval out(7, 8);
        Interval::intersectWithin(out, c.a, c.b, c.tolerance);
        EXPECT_EQ(out.toPoint2(), c.out.toPoint2()) << c.b.min << " " << c.tolerance;
    }
    Interval a(0, 1);
    Interval::intersectWithin(a, a, Interval(0.5, 2), 0);  // out is an input
    EXPECT_EQ(a.toPoint2(), Point2(0.5, 1));
}

TEST(LinearGeometry, BoxTransformsAndSegmentClasses) {
    Box2 unit(Point2(0, 0));
    unit.extend({1, 1});
    // The codes are 0 for a miss, 1 for both ends inside, 2 for one end inside and 3 for passing
    // right through. The row expecting 4 meets the box only at its corner (1, 0). An end on the
    // boundary, like (0.8, 1), counts as inside.
    const struct {
        Point2 a, b;
        int expected;
    } cases[] = {{{-1, 0.5}, {2, 0.5}, 3}, {{-1, -1}, {2, 0.5}, 4},   {{-1, 2}, {2, 2}, 0},
                 {{0.5, 0.5}, {3, 3}, 2},  {{0.2, 0.2}, {0.8, 1}, 1}, {{0.5, -1}, {0.5, 2}, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(unit.classifySegment(c.a, c.b), c.expected) << c.a.x << "," << c.a.y;

    AffineMatrix2d turn;
    // Turned by 45 degrees, the corners (1, 0) and (0, 1) set the x limits at plus and minus
    // sqrt(0.5), and (1, 1) rises to y = sqrt(2).
    turn.rotate(kPi / 4);
    Box2 out;
    Box2::transform(out, unit, turn);
    EXPECT_NEAR(out.min.x, -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(out.max.x, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(out.max.y, std::sqrt(2.0), 1e-15);
    Box2::transform(out, Box2(), turn);
    EXPECT_TRUE(out.isUnset());

    Box3 cube(Point(0, 0, 0), Point(1, 1, 1)), moved;
    AffineMatrix m = translation(1, 0, 0);
    // The scale acts first: x from 0 to 1 becomes 0 to -1, then the move makes it 1 to 0. The ends
    // have swapped, so min and max must be sorted again.
    m.scaleLocal(-1, 2, 1);
    Box3::transform(moved, cube, m);
    EXPECT_EQ(moved.min, Point(0, 0, 0));
    EXPECT_EQ(moved.max, Point(1, 2, 1));
    Box3::transform(cube, cube, m);  // in place
    EXPECT_EQ(cube.max, Point(1, 2, 1));
    Box3::transform(moved, Box3(), m);
    EXPECT_TRUE(moved.isUnset());
}

TEST(LinearGeometry, SegmentIntersections) {
    // On failure t is -1, yet a crossing beyond the end still reports its point. Within tolerance
    // t is not clamped: meeting at x = 2 on a segment of length 1 gives 2. For an overlap t marks
    // where it begins, and an overlap shorter than the tolerance, such as 0.9999 to 1, becomes a
    // single point.
    const struct {
        const char* name;
        Point2 a0, a1, b0, b1;
        double tolerance;
        bool result;
        double t;
        bool single;
        Point2 point;
    } cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 1e-9, true, 0.5, true, {1, 1}},
        {"beyond a1", {0, 0}, {1, 0}, {2, -1}, {2, 1}, 0.5, false, -1, true, {2, 0}},
        // A tolerance above 1 makes b's ends count as on a's line: collinear, and apart.
        {"beyond a1, tolerance 1.5", {0, 0}, {1, 0}, {2, -1}, {2, 1}, 1.5, false, -1, false, {}},
        {"beyond a1 within tolerance", {0, 0}, {1, 0}, {2, -5}, {2, 5}, 1.5, true, 2, true, {2, 0}},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, 1e-9, false, -1, false, {}},
        {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, 1e-9, true, 0.5, false, {}},
        {"collinear touching at the end", {0, 0}, {1, 0}, {1, 0}, {2, 0}, 1e-9, false, -1, false, {}},
        {"zero length", {0, 0}, {0, 0}, {1, 0}, {2, 0}, 1e-9, false, -1, false, {}},
        {"collinear, one point",
         {0, 0},
         {1, 0},
         {0.9999, 0},
         {1.5, 0},
         0.01,
         true,
         0.9999,
         true,
         {0.9999, 0}},
    };
    for (const auto& c : cases) {
        // Both outputs start wrong on purpose, so each row also proves that they are written.
        double t = 99;
        Point2 point;
        bool single = !c.single;
        EXPECT_EQ(intersectSegments2d(c.a0, c.a1, c.b0, c.b1, t, point, single, c.tolerance), c.result)
            << c.name;
        EXPECT_NEAR(t, c.t, 1e-12) << c.name;
        EXPECT_EQ(single, c.single) << c.name;
        // The point has a meaning only when there is a single crossing.
        if (c.single) {
            EXPECT_TRUE(point.isEqual(c.point, 1e-12)) << c.name;
        }
    }
    // The output point may be one of the inputs.
    Point2 a0(0, 0), a1(2, 2), b0(0, 2), b1(2, 0);
    double t;
    bool single;
    EXPECT_TRUE(intersectSegments2d(a0, a1, b0, b1, t, a0, single, 1e-9));
    EXPECT_TRUE(a0.isEqual({1, 1}, 1e-12));
}

TEST(LinearGeometry, LinesAndCollinearity) {
    // The direction is stored as a unit vector, so the parameter is a distance: 2 leads to (3, 1,
    // 0), not to (5, 1, 0).
    const Line line(Point(1, 1, 0), Vector(2, 0, 0));
    EXPECT_EQ(line.evaluate(2), Point(3, 1, 0));
    EXPECT_EQ(line.closestPoint(Point(5, 4, 0)), Point(5, 1, 0));
    EXPECT_DOUBLE_EQ(line.distanceTo(Point(5, 4, 4)), 5);
    EXPECT_FALSE(Line(Point(), Vector()).direction.valid);

    const Segment s(Point(0, 0, 0), Point(4, 0, 0));
    // The part of the offset at right angles to the segment is ignored, so (1, 7, 0) lies a
    // quarter of the way along.
    EXPECT_DOUBLE_EQ(s.parameterOf(Point(1, 7, 0)), 0.25);
    EXPECT_EQ(Segment(Point(1, 1, 1), Point(1, 1, 1)).parameterOf(Point(5, 5, 5)), 0);
    EXPECT_EQ(Line(s).direction.x, 1);

    bool ok = false;
    // The answer lies on the second line: these two pass each other 2 apart in z, and the point
    // has z = 2. Parallel lines have no single closest point; ok turns false and the first line's
    // origin comes back.
    const Point p =
        closestPointOnLine(Line(Point(0, 0, 0), Vector::X), Line(Point(3, -1, 2), Vector::Y), ok, 1e-14);
    EXPECT_TRUE(ok);
    expectNear(p, {3, 0, 2});
    const Point q =
        closestPointOnLine(Line(Point(0, 0, 0), Vector::X), Line(Point(0, 1, 0), Vector::X), ok, 1e-14);
    EXPECT_FALSE(ok);
    EXPECT_EQ(q, Point(0, 0, 0));

    // The tolerance is not a plain distance: a point 0.1 off the line still passes at 0.05. Two
    // equal points are collinear with any third.
    const struct {
        Point a, b, c;
        double tolerance;
        bool collinear;
    } cases[] = {{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 1e-9, true},
                 {{0, 0, 0}, {3, 0, 0}, {1, 0.1, 0}, 0.01, false},
                 {{0, 0, 0}, {3, 0, 0}, {1, 0.1, 0}, 0.05, true},
                 {{2, 0, 0}, {0, 0, 0}, {1, 0, 0.001}, 1e-9, false},
                 {{1, 1, 1}, {1, 1, 1}, {5, 0, 2}, 1e-9, true}};
    for (const auto& c : cases)
        EXPECT_EQ(areCollinear(c.a, c.b, c.c, c.tolerance), c.collinear) << c.c.y << " " << c.tolerance;
}

TEST(LinearGeometry, Planes) {
    // With the last argument true, v is made perpendicular to u and takes its length: (1, 1, 0)
    // becomes (0, 2, 0).
    const Plane p(Point(1, 2, 3), Vector(2, 0, 0), Vector(1, 1, 0), true);
    expectNear(p.normal, {0, 0, 1}, 0);
    expectNear(p.v, {0, 2, 0}, 1e-15);
    EXPECT_EQ(p.evaluate(1, 0.5), Point(3, 3, 3));
    // Height above the plane is dropped, so z = 7 gives the same parameters as z = 3.
    EXPECT_TRUE(p.parametersOf(Point(3, 3, 7)).isEqual({1, 0.5}, 1e-15));
    EXPECT_EQ(p.getD(), -3);

    // A u along the normal leaves v zero instead of dividing 0 by 0.
    const Plane degenerate(Point(), UnitVector::Z, Vector(0, 0, 1), Vector(1, 0, 0), true);
    expectNear(degenerate.v, Vector::Zero, 0);
    EXPECT_EQ(degenerate.parametersOf(Point(1, 1, 1)).y, 0);

    bool ok = false;
    Line line;
    const Plane floor(Point(0, 0, 1), UnitVector::Z, Vector::X, Vector::Y, false);
    const Plane wall(Point(2, 0, 0), UnitVector::X, Vector::Y, Vector::Z, false);
    Plane::intersect(line, floor, wall, ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(line.distanceTo(Point(2, 5, 1)), 0, 1e-15);
    // The line may run either way along y, so the sign is left out.
    EXPECT_NEAR(std::fabs(line.direction.y), 1, 1e-15);

    const Plane raised(Point(0, 0, 4), UnitVector::Z, Vector::X, Vector::Y, false);
    // Parallel planes share no line; the output is still filled, with the first plane's origin and
    // normal.
    Plane::intersect(line, floor, raised, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(line.origin, floor.origin);
    expectNear(line.direction, floor.normal, 0);

    // Moved by a non-uniform scale the normal stays at right angles to the plane.
    AffineMatrix m = translation(1, 0, 0);
    // Scaling the normal like a vector would fail here: (-1, 0, 1) would become (-1, 0, 3), whose
    // dot product with the new u, (1, 0, 3), is 8. The inverse transpose gives (-1, 0, 1/3) and a
    // dot product of 0.
    m.scaleLocal(1, 1, 3);
    Plane slanted(Point(0, 0, 0), Vector(1, 0, 1), Vector(0, 1, 0), false), moved;
    Plane::transform(moved, slanted, m);
    EXPECT_EQ(moved.origin, Point(1, 0, 0));
    EXPECT_NEAR(dot(moved.normal, moved.u), 0, 1e-15);
    EXPECT_NEAR(dot(moved.normal, moved.v), 0, 1e-15);
    expectNear(moved.u, {1, 0, 3}, 0);
    // In place only the normal (and v, kept in the plane) follows.
    Plane::transform(slanted, slanted, m);
    EXPECT_EQ(slanted.origin, Point(0, 0, 0));
    expectNear(slanted.u, {1, 0, 1}, 0);
    expectNear(slanted.normal, moved.normal, 1e-15);
}
