#pragma once

// The viewing model of a 3D view: a view matrix (world to camera, the camera
// looking down its own -z with +y up) kept together with its inverse, a
// frustum (perspective or orthographic, optionally with an infinite far
// plane) and a viewport in window units. All matrices use row vectors,
// p' = p · M. Changes set a flag; notifyIfChanged publishes them.

#include "Geom/vnGeomBoundingBox.h"

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnRTB.h"

namespace vnGeom {

class Camera {
public:
    // Where projected coordinates land in the window, and the depth range
    // onto which projected depth -1..1 is mapped.
    struct Viewport {
        double x = 0;
        double y = 0;
        double width = 1;
        double height = 1;
        double depthNear = 0;
        double depthFar = 1;

        Viewport() = default;

        void setOrigin(double ox, double oy) {
            x = ox;
            y = oy;
        }
        void setOrigin(const vnLinear::Point2& p) { setOrigin(p.x, p.y); }
        void setSize(double w, double h) {
            width = w;
            height = h;
        }
        void setSize(const vnLinear::Point2& s) { setSize(s.x, s.y); }
        void setDepthRange(double n, double f) {
            depthNear = n;
            depthFar = f;
        }
        void getOrigin(double& ox, double& oy) const {
            ox = x;
            oy = y;
        }
        void getSize(double& w, double& h) const {
            w = width;
            h = height;
        }
        void getDepthRange(double& n, double& f) const {
            n = depthNear;
            f = depthFar;
        }
        vnLinear::Point2 getOriginPoint() const { return {x, y}; }
        vnLinear::Point2 getSizePoint() const { return {width, height}; }

        // All six fields within 1e-12.
        bool isEqual(const Viewport& other) const;
        // Maps -1..1 onto the rectangle and the depth range.
        vnLinear::AffineMatrix getMatrix() const;
        // Maps the rectangle onto -1..1 (2D only).
        vnLinear::AffineMatrix2d getInverseMatrix2d() const;
        // Applied after the projection, enlarges box to fill -1..1.
        vnLinear::AffineMatrix getPickMatrix(const vnLinear::Box2& box) const;
    };

    struct PerspectiveParams;

    // The viewing volume in camera space. left/right and top/bottom are the
    // window at the near plane (perspective) or the box (orthographic); near
    // and far are positive distances along the viewing direction.
    struct Frustum {
        double left = -1;
        double right = 1;
        double top = 1;
        double bottom = -1;
        double nearDistance = 1;
        double farDistance = 100;
        bool orthographic = false;

        Frustum() = default;

        void setOrthographic(bool value) { orthographic = value; }
        bool isOrthographic() const { return orthographic; }
        double getNear() const { return nearDistance; }
        double getFar() const { return farDistance; }
        // keepAngle scales a perspective window with the near plane first.
        void setNearFar(double n, double f, bool keepAngle);
        // (left, bottom) and (right, top).
        void setWindow(const vnLinear::Point2& leftBottom, const vnLinear::Point2& rightTop);
        void getWindow(vnLinear::Point2& leftBottom, vnLinear::Point2& rightTop) const;
        double getHeightAtDepth(double depth) const;
        // Equal flags and the six doubles within 1e-12.
        bool isEqual(const Frustum& other) const;
        // The projection; infiniteFar moves a perspective far plane to infinity.
        void getMatrix(vnLinear::ProjMatrix& out, bool infiniteFar) const;
        // The window rectangle at distance d, centred on the viewing axis, as
        // a plane with origin at its lower left and the two sides as axes.
        vnLinear::Plane getWindowPlane(double d) const;
        void setPerspective(const PerspectiveParams& params);
        PerspectiveParams getPerspective() const;
        // Inverts an orthographic projection matrix.
        void setOrthographicFromMatrix(const vnLinear::ProjMatrix& m);
    };

    // Vertical field of view in radians, aspect (width over height), near and far.
    struct PerspectiveParams {
        double fieldOfView;
        double aspect = 1;
        double nearDistance = 1;
        double farDistance = 100;

        PerspectiveParams();
        PerspectiveParams(double fov, double aspectRatio, double n, double f)
            : fieldOfView(fov), aspect(aspectRatio), nearDistance(n), farDistance(f) {}

        double getFieldOfView() const { return fieldOfView; }
        void setAspect(double value) { aspect = value; }
        double getAspect() const { return aspect; }
    };

    Camera() = default;
    // Copies everything but the listeners: a copy starts without any.
    Camera(const Camera& other);
    // Keeps this camera's listeners.
    Camera& operator=(const Camera& other);
    ~Camera() = default;

    Viewport getViewport() const { return mViewport; }
    Frustum getFrustum() const { return mFrustum; }
    vnLinear::AffineMatrix getViewMatrix() const { return mViewMatrix; }
    vnLinear::AffineMatrix getCameraToWorldMatrix() const { return mCameraToWorld; }
    bool isInfiniteFar() const { return mInfiniteFar; }
    bool isChanged() const { return mChanged; }

    vnLinear::Point getEye() const { return mCameraToWorld.getOrigin(); }
    void getEye(vnLinear::Point& out) const { out = getEye(); }
    vnLinear::UnitVector getRight() const;
    vnLinear::UnitVector getUp() const;
    vnLinear::UnitVector getViewDirection() const;
    void getViewDirection(vnLinear::UnitVector& out) const { out = getViewDirection(); }
    PerspectiveParams getPerspective() const { return mFrustum.getPerspective(); }

    // None of the setters sends the signal.
    void setViewport(const Viewport& viewport);
    void setFrustum(const Frustum& frustum);
    void setPerspective(const PerspectiveParams& params);
    // False, and nothing changes, for a matrix that cannot be inverted: the
    // camera-to-world matrix is always the inverse of the view matrix.
    bool setViewMatrix(const vnLinear::AffineMatrix& view);
    // An up along the viewing direction is replaced by the axis least along
    // it. False, and nothing changes, when eye and target coincide.
    bool lookAt(const vnLinear::Point& target, const vnLinear::Point& eye, const vnLinear::UnitVector& up);
    void setInfiniteFar(bool value);
    // Fits near and far around the box's corners in front of the eye.
    void fitClippingPlanes(const BoundingBox& box);
    // Clears the flag first, then sends, so a listener's change stays flagged.
    void notifyIfChanged();

    void getProjectionMatrix(vnLinear::ProjMatrix& out) const;
    // view · projection · viewport.
    void getWorldToWindowMatrix(vnLinear::ProjMatrix& out) const;
    // False for a matrix with a pivot below 1e-12.
    bool getWindowToWorldMatrix(vnLinear::ProjMatrix& out) const;
    // Picking box of 2·halfSize around a window point; the far plane stays finite.
    void getPickMatrix(const vnLinear::Point2& windowPoint, double halfSize, vnLinear::ProjMatrix& out) const;
    // getPickMatrix in two steps, for many points through one camera: the
    // part no point changes (view · projection), then the point's, with the
    // same result bit for bit.
    void getPickBase(vnLinear::ProjMatrix& out) const;
    void getPickMatrix(const vnLinear::ProjMatrix& base, const vnLinear::Point2& windowPoint, double halfSize,
                       vnLinear::ProjMatrix& out) const;
    // Window distance of two world points; DBL_MAX and false when either
    // lies outside the side and near planes.
    bool getWindowDistance(const vnLinear::Point& p, const vnLinear::Point& q, double& distance) const;
    double getWorldLengthAtDepth(double depth, double windowLength) const;
    // Distance along the viewing axis; -1 behind the eye.
    double getDepthOfPoint(const vnLinear::Point& p) const;
    vnLinear::Plane getWindowPlaneAtDepth(double depth) const;
    // Through a point in 0..1 window coordinates.
    void getRayThroughNormalizedPoint(const vnLinear::Point2& p, vnLinear::Line& out) const;
    void getRayThroughWindowPoint(const vnLinear::Point2& p, vnLinear::Line& out) const;

    // Sent by notifyIfChanged with this camera.
    vnRTB::SignalArg<Camera*> changeSignal;

private:
    void copyState(const Camera& other);

    Viewport mViewport;
    Frustum mFrustum;
    vnLinear::AffineMatrix mViewMatrix;
    vnLinear::AffineMatrix mCameraToWorld;
    bool mInfiniteFar = false;
    bool mChanged = false;
};

}  // namespace vnGeom
