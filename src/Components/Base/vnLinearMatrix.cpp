/*
 * Double-precision affine, 2D affine and projective transforms, their float copies for output, and
 * quaternions for rotation. The local edits (translate, scale, rotate) work on the axis rows, so
 * they act before the placement already stored. Matrix products build their result in a local
 * first, which lets the destination be one of the operands. Inversions share one elimination
 * routine that works on copies, so a matrix is overwritten only once its inverse is complete.
 * Conversions between the forms add or drop the fourth column, which for an affine matrix is 0, 0,
 * 0, 1.
 */
#include "Base/vnLinearMatrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/vnLinearGeometry.h"

namespace vnLinear {

namespace {

// Gauss-Jordan elimination with partial pivoting; a later row takes the pivot
// only when strictly larger. Leaves a alone and returns false on a pivot
// below kLengthTolerance.
template <int n>
bool invertSquare(const double (&a)[n][n], double (&inverse)[n][n]) {
    // The same row steps run on work and on inverse, which starts as the identity. Once work has
    // become the identity, inverse holds the result. On an early return inverse is half reduced,
    // so callers must discard it.
    double work[n][n];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            work[i][j] = a[i][j];
            inverse[i][j] = i == j ? 1 : 0;
        }
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(work[r][i]) > std::fabs(work[pivot][i])) pivot = r;
        if (pivot != i)
            for (int j = 0; j < n; ++j) {
                std::swap(work[i][j], work[pivot][j]);
                std::swap(inverse[i][j], inverse[pivot][j]);
            }
        // After the swap this is the largest remaining entry of column i, so one below the
        // tolerance means no row left can serve as pivot. The test is absolute: a 3 by 3 matrix
        // scaled down uniformly far enough fails although its axes are independent.
        const double p = work[i][i];
        if (std::fabs(p) < kLengthTolerance) return false;
        for (int j = 0; j < n; ++j) {
            work[i][j] /= p;
            inverse[i][j] /= p;
        }
        for (int r = 0; r < n; ++r) {
            if (r == i) continue;
            // Clears column i in the rows above as well as below the pivot, so no back
            // substitution is needed afterwards.
            const double f = work[r][i];
            if (f == 0) continue;
            for (int j = 0; j < n; ++j) {
                work[r][j] -= f * work[i][j];
                inverse[r][j] -= f * inverse[i][j];
            }
        }
    }
    return true;
}

// The linear part and translation of an affine matrix with `dim` axes, inverted.
template <int dim, class M>
bool invertAffine(M& matrix) {
    double linear[dim][dim], inverse[dim][dim];
    for (int i = 0; i < dim; ++i)
        for (int j = 0; j < dim; ++j) linear[i][j] = matrix.m[i][j];
    if (!invertSquare<dim>(linear, inverse)) return false;
    // From p' = p · L + t follows p = p' · L⁻¹ − t · L⁻¹, so the new translation is −t · L⁻¹. With
    // a uniform scale of 2 and translation (6, 0, 0) it is (−3, 0, 0). It is computed before
    // matrix.m changes.
    double t[dim];
    for (int j = 0; j < dim; ++j) {
        t[j] = 0;
        for (int i = 0; i < dim; ++i) t[j] -= matrix.m[dim][i] * inverse[i][j];
    }
    for (int i = 0; i < dim; ++i)
        for (int j = 0; j < dim; ++j) matrix.m[i][j] = inverse[i][j];
    for (int j = 0; j < dim; ++j) matrix.m[dim][j] = t[j];
    return true;
}

// R(angle, axis) of the row-vector convention.
AffineMatrix rotation(double angle, const UnitVector& axis) {
    // The formula holds only for an axis of length 1. The default constructor supplies the zero
    // translation that rotateAbout relies on. A quarter turn about z gives the rows (0, 1, 0),
    // (−1, 0, 0), (0, 0, 1), so x turns into y.
    const double c = std::cos(angle), s = std::sin(angle), C = 1 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    AffineMatrix r;
    const double rows[3][3] = {{c + x * x * C, x * y * C + z * s, x * z * C - y * s},
                               {x * y * C - z * s, c + y * y * C, y * z * C + x * s},
                               {x * z * C + y * s, y * z * C - x * s, c + z * z * C}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = rows[i][j];
    return r;
}

// Row a' = c·a + s·b and row b' = c·b − s·a.
template <class Row>
void turnRows(Row& a, Row& b, int n, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (int j = 0; j < n; ++j) {
        // Both new entries need both old ones, hence the copies. At a quarter turn a becomes the
        // old b, and b becomes the negated old a.
        const double aj = a[j], bj = b[j];
        a[j] = c * aj + s * bj;
        b[j] = c * bj - s * aj;
    }
}

}  // namespace

// AffineMatrix ----------------------------------------------------------------

AffineMatrix::AffineMatrix(const float* values) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = values[i * 3 + j];
}

AffineMatrix::AffineMatrix(const ProjMatrix& p) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = p.m[i][j];
}

// The axes are stored as given, neither normalized nor checked for being perpendicular, so they
// may carry scale or a mirror.
void AffineMatrix::setAxes(const Point& origin, const Vector& x, const Vector& y, const Vector& z) {
    const Vector rows[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        m[i][0] = rows[i].x;
        m[i][1] = rows[i].y;
        m[i][2] = rows[i].z;
    }
    m[3][0] = origin.x;
    m[3][1] = origin.y;
    m[3][2] = origin.z;
}

void AffineMatrix::getAxes(Point& origin, Vector& x, Vector& y, Vector& z) const {
    x = {m[0][0], m[0][1], m[0][2]};
    y = getYAxis();
    z = getZAxis();
    origin = getOrigin();
}

void AffineMatrix::multiply(AffineMatrix& out, const AffineMatrix& a, const AffineMatrix& b) {
    AffineMatrix r(0.0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            // Row 3 of a has an implied fourth entry of 1, which picks up b's translation; the
            // axis rows have 0 there. If a translates by 1 in x and b scales by 2 and translates
            // by 5, the result translates by 1 · 2 + 5 = 7.
            double v = i == 3 ? b.m[3][j] : 0;
            for (int k = 0; k < 3; ++k) v += a.m[i][k] * b.m[k][j];
            r.m[i][j] = v;
        }
    out = r;
}

// The offset is measured along the axis rows and so takes on their scale: with x axis (0, 2, 0),
// an offset of (1, 0, 0) moves the origin by (0, 2, 0).
void AffineMatrix::translateLocal(double x, double y, double z) {
    for (int j = 0; j < 3; ++j) m[3][j] += x * m[0][j] + y * m[1][j] + z * m[2][j];
}

// Each factor multiplies a whole axis row, not a column, so the scaling happens along the matrix's
// own axes and the origin stays put.
void AffineMatrix::scaleLocal(double sx, double sy, double sz) {
    const double s[3] = {sx, sy, sz};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] *= s[i];
}

void AffineMatrix::scaleLinear(double s) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] *= s;
}

void AffineMatrix::rotate(double angle, const UnitVector& axis) { preMultiply(rotation(angle, axis)); }

void AffineMatrix::rotateAbout(double angle, const Line& line) {
    AffineMatrix r = rotation(angle, line.direction);
    const Point o = line.origin;
    Point turned;
    r.transformPoint(turned, o);  // the rotation has no translation yet
    // Chosen so that o maps to itself. For o = (1, 0, 0) and a quarter turn about z, turned is (0,
    // 1, 0) and the translation (1, −1, 0), which brings it back to (1, 0, 0).
    r.m[3][0] = o.x - turned.x;
    r.m[3][1] = o.y - turned.y;
    r.m[3][2] = o.z - turned.z;
    preMultiply(r);
}

void AffineMatrix::setRotationBetween(const UnitVector& from, const UnitVector& to) {
    const UnitVector axis(cross(from, to));
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN.
    const double angle = std::acos(std::clamp(dot(from, to), -1.0, 1.0));
    // Parallel directions give no usable axis from the cross product. If they agree, the matrix
    // stays as it is; if they are opposite, a half turn about a perpendicular of from does the
    // job.
    if (axis.valid)
        rotate(angle, axis);
    else if (angle > std::numbers::pi / 2)
        rotate(degreesToRadians(180), UnitVector(perpendicular(from)));
}

// Turning just the two rows gives the same result as rotate about (0, 0, 1) without a full
// product; the z row and the origin are unaffected.
void AffineMatrix::rotateZ(double angle) { turnRows(m[0], m[1], 3, angle); }

void AffineMatrix::rotateX(double angle) { turnRows(m[1], m[2], 3, angle); }

// Covers the linear part alone. A negative value means the axes form a mirrored frame, which is
// what normalMatrix tests.
double AffineMatrix::determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void AffineMatrix::transformPoint(Point& out, const Point& p) const {
    if (&out == &p) return;
    out = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
           p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
           p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// The translation row is left out, because a direction does not depend on where the origin lies.
void AffineMatrix::transformVector(Vector& out, const Vector& v) const {
    if (&out == &v) return;
    out = {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
           v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Exact comparison without tolerance: rounding differences count as unequal, and a NaN entry makes
// a matrix unequal even to itself.
bool AffineMatrix::operator==(const AffineMatrix& other) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (m[i][j] != other.m[i][j]) return false;
    return true;
}

bool AffineMatrix::invert() { return invertAffine<3>(*this); }

// When the inversion fails, this matrix holds a copy of other and its former value is lost.
bool AffineMatrix::setInverse(const AffineMatrix& other) {
    *this = other;
    return invert();
}

void AffineMatrix::normalMatrix(AffineMatrix& out, const AffineMatrix& m, bool& ok) {
    const bool mirrors = m.determinant() < 0;  // read before out, which may be m, changes
    out = m;
    ok = out.invert();
    if (!ok) return;
    // Starting j at i + 1 swaps each off-diagonal pair once; running over the full square would
    // swap them back.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) std::swap(out.m[i][j], out.m[j][i]);
    for (int j = 0; j < 3; ++j) out.m[3][j] = 0;
    // Negating three axes flips the determinant's sign. For a mirror in x the inverse transpose is
    // diag(−1, 1, 1), which becomes diag(1, −1, −1) with determinant 1.
    if (mirrors) out.scaleLinear(-1);
}

// AffineMatrix2d --------------------------------------------------------------

void AffineMatrix2d::postMultiply(const AffineMatrix2d& other) {
    AffineMatrix2d r(0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // As in the 3D product, only the translation row picks up the other matrix's
            // translation. The result goes to r first, since other may be this matrix.
            double v = i == 2 ? other.m[2][j] : 0;
            for (int k = 0; k < 2; ++k) v += m[i][k] * other.m[k][j];
            r.m[i][j] = v;
        }
    *this = r;
}

void AffineMatrix2d::translateLocal(double x, double y) {
    for (int j = 0; j < 2; ++j) m[2][j] += x * m[0][j] + y * m[1][j];
}

void AffineMatrix2d::scaleLocal(double sx, double sy) {
    for (int j = 0; j < 2; ++j) {
        m[0][j] *= sx;
        m[1][j] *= sy;
    }
}

void AffineMatrix2d::rotate(double angle) { turnRows(m[0], m[1], 2, angle); }

void AffineMatrix2d::transformPoint(Point2& out, const Point2& p) const {
    if (&out == &p) return;
    out = {p.x * m[0][0] + p.y * m[1][0] + m[2][0], p.x * m[0][1] + p.y * m[1][1] + m[2][1]};
}

bool AffineMatrix2d::invert() { return invertAffine<2>(*this); }

bool AffineMatrix2d::setInverse(const AffineMatrix2d& other) {
    *this = other;
    return invert();
}

// AffineMatrixf ---------------------------------------------------------------

AffineMatrixf::AffineMatrixf(const AffineMatrix& a) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = static_cast<float>(a.m[i][j]);
}

AffineMatrixf::AffineMatrixf(const Matrix4f& p) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = p.at(i, j);
}

void AffineMatrixf::transformPoint(Vector3f& out, const Vector3f& p) const {
    if (&out == &p) return;
    out = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
           p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
           p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// The negated test makes a NaN difference count as unequal. The comparison is strict, so a
// tolerance of 0 rejects even identical matrices.
bool AffineMatrixf::isEqual(const AffineMatrixf& other, float tolerance) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(std::fabs(m[i][j] - other.m[i][j]) < tolerance)) return false;
    return true;
}

// ProjMatrix ------------------------------------------------------------------

ProjMatrix::ProjMatrix(const AffineMatrix& a) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = a.m[i][j];
        // This column keeps w at 1 for points, so the widened matrix moves them exactly as the
        // affine one did.
        m[i][3] = i == 3 ? 1 : 0;
    }
}

void ProjMatrix::multiply(ProjMatrix& out, const ProjMatrix& a, const ProjMatrix& b) {
    ProjMatrix r(0.0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    out = r;
}

// No division by w takes place; the caller receives the homogeneous result.
void ProjMatrix::transform(HomogeneousPoint& out, const HomogeneousPoint& p) const {
    if (&out == &p) return;
    double r[4];
    for (int j = 0; j < 4; ++j) r[j] = p.x * m[0][j] + p.y * m[1][j] + p.z * m[2][j] + p.w * m[3][j];
    out = {r[0], r[1], r[2], r[3]};
}

void ProjMatrix::transformPoint(HomogeneousPoint& out, const Point& p) const {
    transform(out, HomogeneousPoint(p));
}

void ProjMatrix::transformVector(Vector& out, const Vector& v) const {
    if (&out == &v) return;
    out = {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
           v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

bool ProjMatrix::invert() {
    double inverse[4][4];
    // The elimination reads m but writes only to inverse, so m keeps its value when this fails.
    if (!invertSquare<4>(m, inverse)) return false;
    std::copy(&inverse[0][0], &inverse[0][0] + 16, &m[0][0]);
    return true;
}

// Matrix4f --------------------------------------------------------------------

Matrix4f::Matrix4f(const ProjMatrix& p) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i * 4 + j] = static_cast<float>(p.m[i][j]);
}

Matrix4f::Matrix4f(const AffineMatrixf& a) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) m[i * 4 + j] = a.m[i][j];
        m[i * 4 + 3] = i == 3 ? 1.0f : 0.0f;
    }
}

Matrix4f::Matrix4f(const AffineMatrix& a) : Matrix4f(AffineMatrixf(a)) {}

void Matrix4f::postMultiply(const Matrix4f& other) {
    // Each output row needs the complete old row, and other may be this matrix, so m is replaced
    // only at the end.
    float r[16] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i * 4 + j] += at(i, k) * other.at(k, j);
    std::copy(r, r + 16, m);
}

bool Matrix4f::isEqual(const Matrix4f& other, float tolerance) const {
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(m[i] - other.m[i]) < tolerance)) return false;
    return true;
}

// Quaternion ------------------------------------------------------------------

void Quaternion::toMatrix(AffineMatrix& M) const {
    // Assumes a quaternion of norm 1, since nothing here divides by the norm. A quarter turn about
    // z has z = w = √½ and gives the x row (0, 1, 0), matching rotation().
    const double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                               {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                               {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M.m[i][j] = rows[i][j];
    for (int j = 0; j < 3; ++j) M.m[3][j] = 0;
}

void Quaternion::fromAxes(const UnitVector& ax, const UnitVector& ay, const Vector& az) {
    const double m00 = ax.x, m01 = ax.y, m02 = ax.z;
    const double m10 = ay.x, m11 = ay.y, m12 = ay.z;
    const double m20 = az.x, m21 = az.y, m22 = az.z;
    // For a right-handed orthonormal frame, r is four times the square of one component. The
    // branches pick a component that is not small, keeping r at 1 or above and the division by its
    // root stable. The identity has trace 3, so r = 4, h = 0.25 and w = 1. A half turn about x has
    // diagonal (1, −1, −1), takes the second branch and gives x = 1, w = 0.
    if (m00 + m11 + m22 > 0) {
        const double r = m00 + m11 + m22 + 1, h = 0.5 / std::sqrt(r);
        *this = {(m12 - m21) * h, (m20 - m02) * h, (m01 - m10) * h, h * r};
    } else if (m00 > m11 && m00 > m22) {
        const double r = m00 - m11 - m22 + 1, h = 0.5 / std::sqrt(r);
        *this = {h * r, (m01 + m10) * h, (m20 + m02) * h, (m12 - m21) * h};
    } else if (m11 > m22) {
        const double r = -m00 + m11 - m22 + 1, h = 0.5 / std::sqrt(r);
        *this = {(m01 + m10) * h, h * r, (m12 + m21) * h, (m20 - m02) * h};
    } else {
        const double r = -m00 - m11 + m22 + 1, h = 0.5 / std::sqrt(r);
        *this = {(m20 + m02) * h, (m12 + m21) * h, h * r, (m01 - m10) * h};
    }
}

void Quaternion::normalize() {
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    x /= n;
    y /= n;
    z /= n;
    w /= n;
}

void Quaternion::slerp(Quaternion& out, const Quaternion& q0, const Quaternion& q1, double t) {
    Quaternion a = q0;
    const Quaternion b = q1;  // out may be q0 or q1
    double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and −q are the same rotation. Flipping one end when the dot product is negative selects
    // the shorter arc, so at t = 0 the result may be −q0.
    if (d < 0) {
        a = {-a.x, -a.y, -a.z, -a.w};
        d = -d;
    }
    // For nearly equal ends the perpendicular part computed below shrinks towards zero and
    // normalizing it would lose precision, so this blends linearly and restores the norm.
    if (d > kSlerpLinearCosine) {
        out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
        out.normalize();
        return;
    }
    const double theta = std::acos(std::clamp(d, -1.0, 1.0)) * t;
    // The part of b perpendicular to a, made unit length, spans the arc together with a. From the
    // identity to a quarter turn about z the arc is 45 degrees; t = 0.5 gives theta = 22.5
    // degrees, which is a rotation by 45 degrees.
    Quaternion across{b.x - a.x * d, b.y - a.y * d, b.z - a.z * d, b.w - a.w * d};
    across.normalize();
    const double c = std::cos(theta), s = std::sin(theta);
    out = {a.x * c + across.x * s, a.y * c + across.y * s, a.z * c + across.z * s, a.w * c + across.w * s};
}

}  // namespace vnLinear
