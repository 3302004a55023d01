#include "Application/UI/akUICameraManipulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "Application/DMG/akDMGSelectionSet.h"
#include "Base/vnLinearGeometry.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDModification.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRScene.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akService.h"

namespace akUI {

namespace {

constexpr int kChannel = 18;

vnLinear::Point centreOf(const vnGeom::BoundingBox& box) {
    return {0.5 * (double(box.min[0]) + box.max[0]), 0.5 * (double(box.min[1]) + box.max[1]),
            0.5 * (double(box.min[2]) + box.max[2])};
}

vnLinear::Vector transformed(const vnLinear::AffineMatrix& m, const vnLinear::Vector& v) {
    vnLinear::Vector out;
    m.transformVector(out, v);
    return out;
}

// The document camera in force, or a default one outside a document.
vnGeom::Camera documentCamera() {
    if (akDMD::Camera* attribute = akSupport::CallInfo::current().get<akDMD::Camera>())
        return attribute->camera();
    return vnGeom::Camera();
}

// The box of what casts a shadow in the 3D scene of system (not valid when
// nothing does); none without a draw system or a 3D scene.
std::optional<vnGeom::BoundingBox> shadowCasterBounds(akGR::DrawSystem* system) {
    const vn::Reference<akGR::Scene> scene = system ? system->getScene() : vn::Reference<akGR::Scene>();
    if (!dynamic_cast<akGR::Default3DScene*>(scene.get())) return std::nullopt;
    vnGeom::BoundingBox box;
    scene->getBoundingBox(box, &akGR::shadowCasterFilter);
    return box;
}

// The height of the ground the 3D scene's shadow falls on: the lowest point
// of what casts a shadow, and never above the origin, as the scene lays its
// ground. None without a 3D scene, or outside any operation (a manipulator
// driven on its own).
std::optional<double> groundHeight() {
    const std::optional<vnGeom::BoundingBox> box = shadowCasterBounds(akSupport::service<akGR::DrawSystem>());
    if (!box) return std::nullopt;
    return box->isValid() ? std::min(0.0, double(box->min[2])) : 0.0;
}

}  // namespace

CameraManipulator::CameraManipulator(int mode, const vnGeom::Camera& camera)
    : mMode(mode),
      mCamera(camera),
      mStartEye(camera.getEye()),
      mStartTarget(camera.getEye() + vnLinear::Vector(camera.getViewDirection())),
      mStartUp(camera.getUp()),
      mStartRight(camera.getRight()) {}

void CameraManipulator::setPointOfInterest(const vnLinear::Point& point) {
    akSupport::DebugScope scope("setPointOfInterest", kChannel);
    scope.print("setPointOfInterest");
    mPointOfInterest = point;
}

void CameraManipulator::begin(akEV::Position first, akEV::Position second) {
    mFirstStart = mFirstLast = first;
    mSecondStart = mSecondLast = second;
    mUpsideDown = vnLinear::dot(mCamera.getUp(), vnLinear::Vector::Z) < 0;
    mSpinOffset = 0.0;
    mGround = groundHeight();
}

void CameraManipulator::update(akEV::Position first, akEV::Position second) {
    if (mMode == Orbit)
        orbit(first);
    else if (mMode == PanZoomTwist)
        pinchTwist(first, second);
    mFirstLast = first;
    mSecondLast = second;
}

void CameraManipulator::apply() { writeDocumentView(mCamera.getViewMatrix()); }

vnLinear::Vector CameraManipulator::panOffset(akEV::Position a, akEV::Position b) const {
    const vnLinear::Point eye = mCamera.getEye();
    const vnLinear::Line sight(eye, mCamera.getViewDirection());
    const double depth = (eye - sight.closestPoint(mPointOfInterest)).length();
    const vnGeom::Camera::Viewport viewport = mCamera.getViewport();
    return vnLinear::Vector(mCamera.getRight()) * (-depth * (b.x - a.x) / viewport.width) +
           vnLinear::Vector(mCamera.getUp()) * (-depth * (b.y - a.y) / viewport.height);
}

vnLinear::Vector CameraManipulator::zoomOffset(double amount) const {
    const double a = std::abs(amount) / 2;
    const double s = a + std::sin(a) / 3;
    const double angle = s < 0 ? 0.0 : s > std::numbers::pi ? std::numbers::pi / 2 : s / 2;
    double k = std::cos(angle) * std::cos(angle);
    if (amount > 0) {
        const vnLinear::Vector v = mStartEye - mPointOfInterest;
        k = std::max(k, 0.02 / v.length());
        return v * k;
    }
    // Zooming out ends where the whole scene fits with room around it.
    const vnGeom::BoundingBox box = sceneBounds();
    const vnLinear::Point far = centreOf(box) - vnLinear::Vector(mCamera.getViewDirection()) *
                                                    fitDistance(mCamera, box.getDiagonal() / 2, 2.2);
    // Short of it, fingers closing by as much as they spread to zoom in take
    // the eye as much farther as that brought it nearer: one undoes the
    // other, however many come in a row. (Drawn towards the far eye instead,
    // each step out was shorter than the one before.)
    const vnLinear::Vector v = mStartEye - mPointOfInterest;
    const double reach = (far - mPointOfInterest).length();
    if (v.length() < reach) return k > 0 && v.length() < reach * k ? v * (1 / k) : far - mPointOfInterest;
    return vnLinear::lerp(far, mStartEye, k) - mPointOfInterest;
}

void CameraManipulator::orbit(akEV::Position p) {
    const vnGeom::Camera::Viewport viewport = mCamera.getViewport();
    const double dx = p.x - mFirstStart.x;
    const double dy = p.y - mFirstStart.y;
    const double tilt = limitTilt(4 * dy / viewport.height);
    const double spinRaw = -4 * dx / viewport.width;
    // Past the top the drag turns the other way round Z; the offset keeps the
    // spin continuous at the moment the camera turns over.
    // The sign of the up vector's Z, read without normalising it.
    const bool down = mCamera.getCameraToWorldMatrix().m[1][2] < 0;
    if (down != mUpsideDown) {
        mUpsideDown = down;
        mSpinOffset += down ? 2 * spinRaw : -2 * spinRaw;
    }
    const double spin = mUpsideDown ? mSpinOffset - spinRaw : mSpinOffset + spinRaw;

    // Tilt about the start's right axis, then spin about Z, both through the
    // point of interest: the turn applies to the offsets from it.
    vnLinear::AffineMatrix turn;
    turn.rotateZ(spin);
    turn.rotate(tilt, mStartRight);
    const vnLinear::Point eye = mPointOfInterest + transformed(turn, mStartEye - mPointOfInterest);
    const vnLinear::Point target = mPointOfInterest + transformed(turn, mStartTarget - mPointOfInterest);
    mCamera.lookAt(target, eye, vnLinear::UnitVector(transformed(turn, mStartUp)));
}

// The spin about Z keeps the eye's height; the tilt about the start's right
// axis moves it along c + a·cos(tilt) + b·sin(tilt) = c + r·cos(tilt - phi).
// The tilt stays in the stretch around 0 where the eye is above the ground
// (or, for a camera that started lower, no lower than it started), so a drag
// never shows the model from under its ground, and short of the top (or no
// higher than it started), so the view never hangs the model upside down.
double CameraManipulator::limitTilt(double tilt) const {
    if (!mGround) return tilt;
    const vnLinear::Vector offset = mStartEye - mPointOfInterest;
    const auto height = [&](double angle) {
        vnLinear::AffineMatrix turn;
        turn.rotate(angle, mStartRight);
        return transformed(turn, offset).z;
    };
    const double z0 = height(0), zHalf = height(std::numbers::pi / 2), zPi = height(std::numbers::pi);
    const double c = (z0 + zPi) / 2, a = (z0 - zPi) / 2, b = zHalf - c;
    const double r = std::hypot(a, b);
    // A little above the ground itself, which is seen edge on from there.
    const double floor = std::min(*mGround - mPointOfInterest.z + kGroundClearance * offset.length(), z0);
    const double ceiling = std::max(kTopElevationSine * offset.length(), z0);
    if (r < 1e-12) return tilt;
    // The height is c + r·cos(tilt - phi): highest at phi, so the ground
    // bounds |tilt - phi| from above and the top from below.
    const double phi = std::remainder(std::atan2(b, a), 2 * std::numbers::pi);
    double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
    if (floor - c > -r) {
        const double reach = std::acos(std::clamp((floor - c) / r, -1.0, 1.0));
        low = std::min(0.0, phi - reach);
        high = std::max(0.0, phi + reach);
    }
    if (ceiling - c < r) {
        const double reach = std::acos(std::clamp((ceiling - c) / r, -1.0, 1.0));
        if (phi <= 0)
            low = std::max(low, std::min(0.0, phi + reach));
        else
            high = std::min(high, std::max(0.0, phi - reach));
    }
    return std::clamp(tilt, low, high);
}

void CameraManipulator::pinchTwist(akEV::Position first, akEV::Position second) {
    const akEV::Position startMid{(mFirstStart.x + mSecondStart.x) / 2, (mFirstStart.y + mSecondStart.y) / 2};
    const akEV::Position mid{(first.x + second.x) / 2, (first.y + second.y) / 2};
    const vnLinear::Vector pan = panOffset(startMid, mid);

    const vnLinear::Point2 spread(second.x - first.x, second.y - first.y);
    const vnLinear::Point2 startSpread(mSecondStart.x - mFirstStart.x, mSecondStart.y - mFirstStart.y);
    const double amount = (spread.length() - startSpread.length()) * 0.01;

    // The fingers' turn since the previous update, negative when the cross
    // product of the two finger vectors is positive.
    vnLinear::Point2 before(mSecondLast.x - mFirstLast.x, mSecondLast.y - mFirstLast.y);
    vnLinear::Point2 now = spread;
    double twist = 0.0;
    if (before.length() > 0 && now.length() > 0) {
        before.normalize();
        now.normalize();
        twist = std::acos(std::clamp(before.x * now.x + before.y * now.y, -1.0, 1.0));
        if (before.x * now.y - before.y * now.x > 0) twist = -twist;
    }
    const vnLinear::UnitVector axis(mPointOfInterest - mCamera.getEye());
    vnLinear::AffineMatrix r;
    if (axis.valid) r.rotate(twist, axis);

    const vnLinear::Point eye = mPointOfInterest + zoomOffset(amount) + pan;
    const vnLinear::Point target = eye + vnLinear::Vector(mCamera.getViewDirection());
    const vnLinear::UnitVector up(transformed(r, vnLinear::Vector(mCamera.getUp())));
    mCamera.lookAt(target, eye, up);
}

vnGeom::BoundingBox sceneBounds() {
    vnGeom::BoundingBox box;
    for (int i = 0; i < 3; ++i) box.min[i] = box.max[i] = 0;
    if (akGR::DrawSystem* system = akSupport::CallInfo::current().get<akGR::DrawSystem>()) {
        if (vn::Reference<akGR::Scene> scene = system->getScene())
            scene->getBoundingBox(box, akGR::ItemFilter());
    }
    return box;
}

vnGeom::BoundingBox modelBounds() {
    return shadowCasterBounds(akSupport::CallInfo::current().get<akGR::DrawSystem>())
        .value_or(vnGeom::BoundingBox());
}

double fitDistance(const vnGeom::Camera& camera, double radius, double margin) {
    const vnGeom::Camera::PerspectiveParams perspective = camera.getPerspective();
    double fov = perspective.fieldOfView;
    // A tall view is narrower across than up: fit the horizontal field.
    if (perspective.aspect < 1) fov = 2 * std::atan(perspective.aspect * std::tan(fov / 2));
    return radius * margin / std::tan(fov / 2);
}

vnLinear::AffineMatrix homeView() {
    const vnLinear::Point eye(3.096, -12.56, 0.863);
    const vnLinear::Vector direction = vnLinear::Point::Origin - eye;
    const vnLinear::UnitVector up(
        vnLinear::cross(vnLinear::cross(direction, vnLinear::Vector::Z), direction));
    vnGeom::Camera camera;
    camera.lookAt(vnLinear::Point::Origin, eye, up);
    return camera.getViewMatrix();
}

vnLinear::AffineMatrix viewFromDirection(const vnLinear::UnitVector& direction) {
    const vnGeom::Camera camera = documentCamera();
    vnLinear::AffineMatrix turn;
    turn.setRotationBetween(camera.getViewDirection(), direction);
    const vnLinear::UnitVector up(transformed(turn, vnLinear::Vector(camera.getUp())));

    vnGeom::BoundingBox box;
    akDMG::SelectionSet* selection = akSupport::CallInfo::current().get<akDMG::SelectionSet>();
    if (selection && !selection->isEmpty())
        box.assign(selection->getWorldBox());
    else
        box = modelBounds();
    if (!box.isValid()) box = sceneBounds();
    if (!box.isValid()) return homeView();

    const vnLinear::Point centre = centreOf(box);
    const double distance = fitDistance(camera, box.getDiagonal() / 2, 1.1);
    const vnLinear::Point eye = centre - vnLinear::Vector(direction) * distance;
    // Keep the turned up only while the view's right stays level; otherwise
    // level the view with Z up.
    const vnLinear::UnitVector side(vnLinear::cross(direction, up));
    const vnLinear::UnitVector chosenUp =
        std::abs(vnLinear::dot(side, vnLinear::Vector::Z)) < 1e-12 ? up : vnLinear::UnitVector::Z;
    vnGeom::Camera view;
    if (!(eye == centre)) view.lookAt(centre, eye, chosenUp);
    return view.getViewMatrix();
}

vnLinear::AffineMatrix frameSceneView() {
    const vnGeom::Camera camera = documentCamera();
    const vnGeom::BoundingBox box = sceneBounds();
    if (!box.isValid() || box.getDiagonal() < 1e-6) return camera.getViewMatrix();

    const double radius = box.getDiagonal() / 2;
    const vnLinear::Point centre = centreOf(box);
    const vnLinear::Point eye = camera.getEye();
    const vnLinear::UnitVector dir = camera.getViewDirection();
    const vnLinear::Point nearest = vnLinear::Line(eye, dir).closestPoint(centre);
    const double distance = fitDistance(camera, radius, 1.1);
    const double offLine = (centre - nearest).length();

    vnLinear::Point newEye;
    vnLinear::UnitVector newDir;
    if (distance > offLine) {
        // Stay on the viewing line, at the framing distance from the centre.
        newEye = nearest - vnLinear::Vector(dir) * std::sqrt(distance * distance - offLine * offLine);
        newDir = vnLinear::UnitVector(centre - newEye);
    } else {
        newDir = vnLinear::UnitVector(centre - eye);
        newEye = centre - vnLinear::Vector(newDir) * distance;
    }
    const vnLinear::UnitVector right(vnLinear::cross(newDir, vnLinear::Vector::Z));
    const vnLinear::UnitVector up(vnLinear::cross(right, newDir));
    vnGeom::Camera view;
    view.lookAt(centre, newEye, up);
    return view.getViewMatrix();
}

void writeDocumentView(const vnLinear::AffineMatrix& view) {
    akDMD::Camera* attribute = akSupport::CallInfo::current().get<akDMD::Camera>();
    if (!attribute) return;
    akDMD::TypedMod<akDMD::Camera> mod(attribute);
    attribute->setViewMatrix(view);
    mod.commit();
}

}  // namespace akUI
