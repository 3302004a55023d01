/*
 * Turns a view matrix, a frustum and a viewport into projection, window and picking matrices, and
 * turns window points back into world rays. Eye and axis queries read the camera-to-world matrix
 * while projections read the view matrix, so setViewMatrix and lookAt replace the two together.
 * Setters raise a shared changed flag, and listeners hear of it when notifyIfChanged is called.
 * Clipping planes are fitted from the current eye and direction, so the view has to be set before
 * fitClippingPlanes runs. A ray starts from a window point, which becomes a 0..1 fraction, then a
 * point on the near window plane in world space.
 */
#include "Geom/vnGeomCamera.h"

#include <cfloat>
#include <cmath>

namespace vnGeom {

namespace {

constexpr double kTolerance = vnLinear::kLengthTolerance;

// The single-precision tolerance, held as a float and widened.
const double kInfiniteFarEpsilon = double(1e-6f);

// The tolerance is absolute, not relative to the size of a and b. A NaN compares as different, so
// it counts as a change.
bool near(double a, double b) { return std::fabs(a - b) < kTolerance; }

// The coordinate axis least along d.
vnLinear::UnitVector leastAlignedAxis(const vnLinear::UnitVector& d) {
    // The smallest component of a unit vector is at most about 0.577, so the chosen axis cannot be
    // parallel to d and their cross product is not zero. Ties prefer X, then Y: d = (0, 0, 1)
    // gives X.
    double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax <= ay && ax <= az) return vnLinear::UnitVector::X;
    if (ay <= az) return vnLinear::UnitVector::Y;
    return vnLinear::UnitVector::Z;
}

// The UnitVector constructor's and cross's sums, inline: look-at runs once
// per drag event.
vnLinear::UnitVector unitOf(double x, double y, double z) {
    vnLinear::UnitVector u;
    const double s = x * x + y * y + z * z;
    // The squared length is tested before the root and division, so a near-zero vector comes back
    // without being marked valid. lookAt relies on that to detect coinciding points and a parallel
    // up.
    if (s > vnLinear::kLengthSquaredTolerance) {
        const double f = 1 / std::sqrt(s);
        u.x = x * f;
        u.y = y * f;
        u.z = z * f;
        u.valid = true;
    }
    return u;
}

vnLinear::UnitVector unitCross(const vnLinear::Vector& a, const vnLinear::Vector& b) {
    return unitOf(a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y);
}

}  // namespace

// --- Viewport ---------------------------------------------------------------

bool Camera::Viewport::isEqual(const Viewport& o) const {
    return near(x, o.x) && near(y, o.y) && near(width, o.width) && near(height, o.height) &&
           near(depthNear, o.depthNear) && near(depthFar, o.depthFar);
}

vnLinear::AffineMatrix Camera::Viewport::getMatrix() const {
    // Scale sits on the diagonal and translation in the last row, as row vectors need. With x = 10
    // and width = 200, -1 maps to -100 + 110 = 10 and 1 maps to 210.
    vnLinear::AffineMatrix m(0.0);
    m.m[0][0] = width / 2;
    m.m[1][1] = height / 2;
    m.m[2][2] = (depthFar - depthNear) / 2;
    m.m[3][0] = x + width / 2;
    m.m[3][1] = y + height / 2;
    m.m[3][2] = (depthNear + depthFar) / 2;
    return m;
}

vnLinear::AffineMatrix2d Camera::Viewport::getInverseMatrix2d() const {
    // Undoes the x and y part of getMatrix, so width and height must not be zero. With x = 10 and
    // width = 200, window 10 gives 0.1 - 1.1 = -1.
    vnLinear::AffineMatrix2d m(0.0);
    m.m[0][0] = 2 / width;
    m.m[1][1] = 2 / height;
    m.m[2][0] = -(x + width / 2) * 2 / width;
    m.m[2][1] = -(y + height / 2) * 2 / height;
    return m;
}

vnLinear::AffineMatrix Camera::Viewport::getPickMatrix(const vnLinear::Box2& box) const {
    vnLinear::Point2 c = box.center();
    vnLinear::Point2 s = box.size();
    // A box without extent is treated as one window unit wide, which avoids dividing by zero.
    double sx = s.x > 0 ? 1 / s.x : 1;
    double sy = s.y > 0 ? 1 / s.y : 1;
    vnLinear::AffineMatrix m;
    m.m[0][0] = width * sx;
    m.m[1][1] = height * sy;
    // Moves the box centre to 0 after scaling. For a viewport at 0 of width 100 and a box 70..80,
    // the scale is 10 and the shift -5, so window 70, projected as 0.4, lands on -1 and window 80
    // on 1.
    m.m[3][0] = (width - 2 * (c.x - x)) * sx;
    m.m[3][1] = (height - 2 * (c.y - y)) * sy;
    return m;
}

// --- Frustum ----------------------------------------------------------------

void Camera::Frustum::setNearFar(double n, double f, bool keepAngle) {
    if (keepAngle && !orthographic) {
        // Must be taken before nearDistance is overwritten, and needs the old near distance to be
        // nonzero. Moving near from 1 to 0.5 halves the window, which leaves the angle unchanged.
        double s = n / nearDistance;
        left *= s;
        right *= s;
        top *= s;
        bottom *= s;
    }
    nearDistance = n;
    farDistance = f;
}

void Camera::Frustum::setWindow(const vnLinear::Point2& leftBottom, const vnLinear::Point2& rightTop) {
    left = leftBottom.x;
    bottom = leftBottom.y;
    right = rightTop.x;
    top = rightTop.y;
}

void Camera::Frustum::getWindow(vnLinear::Point2& leftBottom, vnLinear::Point2& rightTop) const {
    leftBottom = {left, bottom};
    rightTop = {right, top};
}

double Camera::Frustum::getHeightAtDepth(double depth) const {
    // A perspective window grows in proportion to depth: height 2 at near distance 1 is height 10
    // at depth 5.
    return orthographic ? top - bottom : (top - bottom) * depth / nearDistance;
}

bool Camera::Frustum::isEqual(const Frustum& o) const {
    return orthographic == o.orthographic && near(left, o.left) && near(right, o.right) && near(top, o.top) &&
           near(bottom, o.bottom) && near(nearDistance, o.nearDistance) && near(farDistance, o.farDistance);
}

void Camera::Frustum::getMatrix(vnLinear::ProjMatrix& out, bool infiniteFar) const {
    const double l = left, r = right, t = top, b = bottom, n = nearDistance, f = farDistance;
    out = vnLinear::ProjMatrix(0.0);
    // An orthographic frustum returns from this branch, so infiniteFar has no effect on it.
    if (orthographic) {
        out.m[0][0] = 2 / (r - l);
        out.m[1][1] = 2 / (t - b);
        out.m[2][2] = -2 / (f - n);
        out.m[3][0] = -(r + l) / (r - l);
        out.m[3][1] = -(t + b) / (t - b);
        out.m[3][2] = -(f + n) / (f - n);
        out.m[3][3] = 1;
        return;
    }
    out.m[0][0] = 2 * n / (r - l);
    out.m[1][1] = 2 * n / (t - b);
    out.m[2][0] = (r + l) / (r - l);
    out.m[2][1] = (t + b) / (t - b);
    // Makes w equal to -z, the depth in front of the eye, so the later division by w produces the
    // foreshortening.
    out.m[2][3] = -1;
    if (infiniteFar) {
        // The limit of the finite terms as f grows, shifted by a small epsilon. A point at depth n
        // still maps to -1, and distant points approach 1 - epsilon, so they stay just inside the
        // far limit.
        out.m[2][2] = kInfiniteFarEpsilon - 1;
        out.m[3][2] = (kInfiniteFarEpsilon - 2) * n;
    } else {
        out.m[2][2] = (n + f) / (n - f);
        out.m[3][2] = 2 * n * f / (n - f);
    }
}

vnLinear::Plane Camera::Frustum::getWindowPlane(double d) const {
    double w = right - left, h = top - bottom;
    // The stored window is measured at the near plane, so a perspective one is rescaled to
    // distance d; an orthographic one has the same size at every distance.
    if (!orthographic) {
        w = w * d / nearDistance;
        h = h * d / nearDistance;
    }
    return vnLinear::Plane({-w / 2, -h / 2, -d}, vnLinear::UnitVector::Z, {w, 0, 0}, {0, h, 0}, false);
}

void Camera::Frustum::setPerspective(const PerspectiveParams& p) {
    // Half the window height at the near plane. A 90 degree field with near 1 and aspect 2 gives
    // top 1 and right 2; any off-centre window is replaced by a symmetric one.
    double h = p.nearDistance * std::tan(p.fieldOfView / 2);
    top = h;
    bottom = -h;
    right = p.aspect * h;
    left = -p.aspect * h;
    nearDistance = p.nearDistance;
    farDistance = p.farDistance;
    orthographic = false;
}

Camera::PerspectiveParams Camera::Frustum::getPerspective() const {
    vnLinear::ProjMatrix m;
    getMatrix(m, false);
    // For a perspective frustum, m[1][1] is near distance over half height, so its reciprocal is
    // the tangent of half the field of view.
    return {2 * std::atan(1 / m.m[1][1]), (right - left) / (top - bottom), nearDistance, farDistance};
}

void Camera::Frustum::setOrthographicFromMatrix(const vnLinear::ProjMatrix& m) {
    // Each side solves scale * v + offset = -1 or 1 for v, so the three diagonal scales must be
    // nonzero. Near and far lie at negative z, which is why their signs differ from those of the
    // sides.
    left = -(1 + m.m[3][0]) / m.m[0][0];
    right = (1 - m.m[3][0]) / m.m[0][0];
    top = (1 - m.m[3][1]) / m.m[1][1];
    bottom = -(1 + m.m[3][1]) / m.m[1][1];
    nearDistance = (m.m[3][2] + 1) / m.m[2][2];
    farDistance = (m.m[3][2] - 1) / m.m[2][2];
    orthographic = true;
}

// 55 degrees, converted once.
Camera::PerspectiveParams::PerspectiveParams() : fieldOfView(vnLinear::degreesToRadians(55)) {}

// --- Camera -----------------------------------------------------------------

Camera::Camera(const Camera& other) { copyState(other); }

Camera& Camera::operator=(const Camera& other) {
    if (this != &other) copyState(other);
    return *this;
}

void Camera::copyState(const Camera& other) {
    // Members are listed by hand so that changeSignal stays out; a new data member has to be added
    // here or copies will lack it. The changed flag travels too, so a pending change is still
    // announced by the copy.
    mViewport = other.mViewport;
    mFrustum = other.mFrustum;
    mViewMatrix = other.mViewMatrix;
    mCameraToWorld = other.mCameraToWorld;
    mInfiniteFar = other.mInfiniteFar;
    mChanged = other.mChanged;
}

vnLinear::UnitVector Camera::getRight() const {
    // With row vectors, row 0 of camera-to-world is the image of the camera's x axis; getUp and
    // getViewDirection read rows 1 and 2 the same way.
    const auto& m = mCameraToWorld.m;
    return vnLinear::UnitVector(m[0][0], m[0][1], m[0][2]);
}

vnLinear::UnitVector Camera::getUp() const {
    const auto& m = mCameraToWorld.m;
    return vnLinear::UnitVector(m[1][0], m[1][1], m[1][2]);
}

vnLinear::UnitVector Camera::getViewDirection() const {
    const auto& m = mCameraToWorld.m;
    // Negated because the camera looks down its own -z.
    return vnLinear::UnitVector(-m[2][0], -m[2][1], -m[2][2]);
}

void Camera::setViewport(const Viewport& viewport) {
    // A viewport within tolerance is dropped entirely and the stored one stays.
    if (viewport.isEqual(mViewport)) return;
    mViewport = viewport;
    mChanged = true;
}

void Camera::setFrustum(const Frustum& frustum) {
    // Unlike setViewport, a frustum within tolerance is still stored, but without raising the
    // flag.
    if (!frustum.isEqual(mFrustum)) mChanged = true;
    mFrustum = frustum;
}

void Camera::setPerspective(const PerspectiveParams& params) {
    // Edited as a copy so that setFrustum can compare it with the frustum still in force.
    Frustum f = mFrustum;
    f.setPerspective(params);
    setFrustum(f);
}

bool Camera::setViewMatrix(const vnLinear::AffineMatrix& view) {
    vnLinear::AffineMatrix inverse;
    // Inverted into a local, so a failure leaves both stored matrices as they were.
    if (!inverse.setInverse(view)) return false;
    mViewMatrix = view;
    mCameraToWorld = inverse;
    mChanged = true;
    return true;
}

bool Camera::lookAt(const vnLinear::Point& target, const vnLinear::Point& eye,
                    const vnLinear::UnitVector& up) {
    const vnLinear::UnitVector dir = unitOf(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    if (!dir.valid) return false;
    vnLinear::UnitVector right = unitCross(dir, up);
    // Reached when up is parallel to dir or has no length; the substitute axis gives a usable
    // cross product.
    if (!right.valid) right = vnLinear::UnitVector(vnLinear::cross(dir, leastAlignedAxis(dir)));
    const vnLinear::UnitVector trueUp = unitCross(right, dir);
    vnLinear::AffineMatrix view(0.0);
    // The camera axes form the columns, so p · R yields the dot product of p with each axis.
    const vnLinear::Vector columns[3] = {right, trueUp, {-dir.x, -dir.y, -dir.z}};
    for (int c = 0; c < 3; ++c) {
        view.m[0][c] = columns[c].x;
        view.m[1][c] = columns[c].y;
        view.m[2][c] = columns[c].z;
    }
    // (p - eye) · R.
    vnLinear::Vector t;
    // The translation is -eye · R. For an eye at (0, 0, 5) looking at the origin with y up, t is
    // (0, 0, -5), which puts the target 5 units down the camera's -z.
    view.transformVector(t, vnLinear::Vector(-eye.x, -eye.y, -eye.z));
    view.m[3][0] = t.x;
    view.m[3][1] = t.y;
    view.m[3][2] = t.z;
    // A rotation and a translation: its inverse is the transposed rotation
    // placed at the eye, no elimination needed.
    mViewMatrix = view;
    mCameraToWorld.setAxes(eye, columns[0], columns[1], columns[2]);
    mChanged = true;
    return true;
}

void Camera::setInfiniteFar(bool value) {
    if (value != mInfiniteFar) mChanged = true;
    mInfiniteFar = value;
}

void Camera::fitClippingPlanes(const BoundingBox& box) {
    double maxDepth = 0, minDepth = DBL_MAX;
    // getDepthOfPoint's sums, with the eye and direction read once.
    const vnLinear::UnitVector dir = getViewDirection();
    const vnLinear::Point eye = getEye();
    for (int i = 0; i < 8; ++i) {
        float c[3];
        box.getCorner(i, c);
        const double t = dir.valid ? vnLinear::dot(vnLinear::Point(c[0], c[1], c[2]) - eye, dir) : 0;
        // A corner behind the eye counts as -1. It cannot raise maxDepth, but it pulls minDepth
        // down so that the near plane falls to its floor below.
        const double d = t < 0 ? -1 : t;
        maxDepth = std::max(maxDepth, d);
        minDepth = std::min(minDepth, d);
    }
    double farPlane = maxDepth * 1.01;
    // Happens when no corner lies measurably in front of the eye; the planes then become 0.001 and
    // 1.
    if (farPlane < kTolerance) farPlane = 1;
    // Near is kept at no less than 1/2048 of far, because depth precision suffers as that ratio
    // shrinks. Corners at depths 10 to 20 give far 20.2, a floor of about 0.0099 and near 9.9.
    double minNear = farPlane * 0.00048828125;
    if (minNear < 0.001) minNear = 0.001;
    double nearPlane = minDepth * 0.99;
    if (nearPlane < minNear) nearPlane = minNear;
    if (nearPlane == mFrustum.nearDistance && farPlane == mFrustum.farDistance) return;
    // Passing true rescales a perspective window with the near plane, so refitting does not alter
    // the field of view.
    mFrustum.setNearFar(nearPlane, farPlane, true);
    mChanged = true;
}

void Camera::notifyIfChanged() {
    if (!mChanged) return;
    mChanged = false;
    changeSignal.send(this);
}

void Camera::getProjectionMatrix(vnLinear::ProjMatrix& out) const { mFrustum.getMatrix(out, mInfiniteFar); }

void Camera::getWorldToWindowMatrix(vnLinear::ProjMatrix& out) const {
    vnLinear::ProjMatrix projection;
    getProjectionMatrix(projection);
    vnLinear::ProjMatrix::multiply(out, vnLinear::ProjMatrix(mViewMatrix), projection);
    // The result overwrites its own left operand, so multiply must allow the two to be the same
    // matrix.
    vnLinear::ProjMatrix::multiply(out, out, vnLinear::ProjMatrix(mViewport.getMatrix()));
}

bool Camera::getWindowToWorldMatrix(vnLinear::ProjMatrix& out) const {
    vnLinear::ProjMatrix m;
    getWorldToWindowMatrix(m);
    // Working on a local leaves out untouched when the inversion fails.
    if (!m.invert()) return false;
    out = m;
    return true;
}

void Camera::getPickMatrix(const vnLinear::Point2& p, double halfSize, vnLinear::ProjMatrix& out) const {
    vnLinear::ProjMatrix base;
    getPickBase(base);
    getPickMatrix(base, p, halfSize, out);
}

void Camera::getPickBase(vnLinear::ProjMatrix& out) const {
    vnLinear::ProjMatrix projection;
    mFrustum.getMatrix(projection, false);
    vnLinear::ProjMatrix::multiply(out, vnLinear::ProjMatrix(mViewMatrix), projection);
}

void Camera::getPickMatrix(const vnLinear::ProjMatrix& base, const vnLinear::Point2& p, double halfSize,
                           vnLinear::ProjMatrix& out) const {
    // The box spans halfSize to each side of p; a halfSize of 0 falls back to the one-unit size in
    // Viewport::getPickMatrix.
    vnLinear::Box2 box({p.x - halfSize, p.y - halfSize});
    box.extend({p.x + halfSize, p.y + halfSize});
    // base may be out itself.
    vnLinear::ProjMatrix::multiply(out, base, vnLinear::ProjMatrix(mViewport.getPickMatrix(box)));
}

bool Camera::getWindowDistance(const vnLinear::Point& p, const vnLinear::Point& q, double& distance) const {
    vnLinear::ProjMatrix projection, m;
    getProjectionMatrix(projection);
    vnLinear::ProjMatrix::multiply(m, vnLinear::ProjMatrix(mViewMatrix), projection);
    vnLinear::HomogeneousPoint a, b;
    m.transformPoint(a, p);
    m.transformPoint(b, q);
    auto usable = [](const vnLinear::HomogeneousPoint& h) {
        // Tested before dividing by w. A negative w fails, since no x satisfies -w <= x <= w, so
        // points behind the eye are rejected. The far plane is not tested, so points beyond it are
        // still measured.
        return -h.w <= h.x && h.x <= h.w && -h.w <= h.y && h.y <= h.w && -h.w <= h.z;
    };
    if (!usable(a) || !usable(b)) {
        distance = DBL_MAX;
        return false;
    }
    // Projected coordinates span two units, hence half the size; the viewport origin would cancel
    // in a distance. At width 800, x values 0 and 0.5 are 200 apart.
    const double sx = mViewport.width / 2, sy = mViewport.height / 2;
    distance = vnLinear::distance(vnLinear::Point2(a.x / a.w * sx, a.y / a.w * sy),
                                  vnLinear::Point2(b.x / b.w * sx, b.y / b.w * sy));
    return true;
}

double Camera::getWorldLengthAtDepth(double depth, double windowLength) const {
    // Shares the visible height among the viewport's units: height 10 over 500 units makes a
    // window length of 50 equal to 1.
    return mFrustum.getHeightAtDepth(depth) * windowLength / mViewport.height;
}

double Camera::getDepthOfPoint(const vnLinear::Point& p) const {
    vnLinear::UnitVector dir = getViewDirection();
    // fitClippingPlanes repeats this calculation inline, so a change here has to be made there
    // too.
    double t = dir.valid ? vnLinear::dot(p - getEye(), dir) : 0;
    return t < 0 ? -1 : t;
}

vnLinear::Plane Camera::getWindowPlaneAtDepth(double depth) const {
    vnLinear::Plane out;
    // The rectangle is built in camera space and then carried into the world.
    vnLinear::Plane::transform(out, mFrustum.getWindowPlane(depth), mCameraToWorld);
    return out;
}

void Camera::getRayThroughNormalizedPoint(const vnLinear::Point2& p, vnLinear::Line& out) const {
    vnLinear::Point onPlane = getWindowPlaneAtDepth(mFrustum.nearDistance).evaluate(p.x, p.y);
    // Orthographic rays are parallel and differ in origin; perspective rays share the eye as
    // origin and differ in direction.
    if (mFrustum.orthographic) {
        out.origin = onPlane;
        out.direction = getViewDirection();
    } else {
        out = vnLinear::Line(getEye(), onPlane - getEye());
    }
}

void Camera::getRayThroughWindowPoint(const vnLinear::Point2& p, vnLinear::Line& out) const {
    vnLinear::Point2 q;
    mViewport.getInverseMatrix2d().transformPoint(q, p);
    // Shifts -1..1 to 0..1. In a viewport at 0 of width 200, window x 50 becomes -0.5 and then
    // 0.25.
    getRayThroughNormalizedPoint({(q.x + 1) / 2, (q.y + 1) / 2}, out);
}

}  // namespace vnGeom
