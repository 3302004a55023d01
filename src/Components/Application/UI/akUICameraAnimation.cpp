/*
 * Moves the document camera over time. start ties an animation to the document's clock through a
 * watcher and an interval; the watcher's signals then become calls of the subclass's animate, with
 * a last animate(1.0) before the animation goes to its listener or deletes itself. Subclass
 * constructors record the starting camera and call start last, since animate reads what they set
 * up. Momentum steers a manipulator, while the transition and the turntable compute a view matrix
 * and write it.
 */
#include "Application/UI/akUICameraAnimation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Application/ANM/akANMManager.h"
#include "Application/UI/akUICameraManipulator.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akUI {

namespace {

constexpr int kChannel = 34;

vnLinear::AffineMatrix documentView() {
    if (akDMD::Camera* attribute = akSupport::CallInfo::current().get<akDMD::Camera>())
        return attribute->camera().getViewMatrix();
    return vnLinear::AffineMatrix();
}

// The translation row and the three axis rows of a view, each axis
// normalised.
void splitView(const vnLinear::AffineMatrix& view, vnLinear::Point& origin, vnLinear::UnitVector& x,
               vnLinear::UnitVector& y, vnLinear::UnitVector& z) {
    vnLinear::Vector ax, ay, az;
    view.getAxes(origin, ax, ay, az);
    x = vnLinear::UnitVector(ax);
    y = vnLinear::UnitVector(ay);
    z = vnLinear::UnitVector(az);
}

}  // namespace

CameraAnimation::~CameraAnimation() { stop(); }

void CameraAnimation::start(double duration, bool cyclic) {
    akSupport::DebugScope scope("start", kChannel);
    scope.print("CameraAnimation::start");
    mDuration = duration;
    const akSupport::CallInfo& info = akSupport::CallInfo::current();
    if (akDMD::Document* document = info.get<akDMD::Document>()) {
        vnRTB::connectMember(document->cleared,
                             new vnRTB::FunctionArgMember<akDMD::Document*, CameraAnimation>(
                                 this, &CameraAnimation::onCleared),
                             mClient);
    }
    akANM::Manager* manager = info.get<akANM::Manager>();
    if (!manager) return;
    mWatcher = new akANM::AttributeWatcher(manager);
    vnRTB::connectMember(mWatcher->animateSignal,
                         new vnRTB::FunctionArgMember<akANM::AttributeWatcher*, CameraAnimation>(
                             this, &CameraAnimation::onAnimate),
                         mClient);
    vnRTB::connectMember(mWatcher->animEndSignal,
                         new vnRTB::FunctionArgMember<akANM::AttributeWatcher*, CameraAnimation>(
                             this, &CameraAnimation::onAnimEnd),
                         mClient);
    // Both signals are connected before the interval exists, and the interval is created between
    // beginWatch and endWatch so that this watcher follows it.
    mWatcher->beginWatch(true);
    mInterval = new akANM::Interval(manager, duration, cyclic);
    mWatcher->endWatch();
}

void CameraAnimation::stop() {
    akSupport::DebugScope scope("stop", kChannel);
    scope.print("CameraAnimation::stop");
    mWatcher = nullptr;
    mInterval = nullptr;
}

void CameraAnimation::onAnimate(akANM::AttributeWatcher*) {
    const double t = mInterval ? mInterval->getValue() : 1.0;
    akSupport::DebugScope scope("onAnimate", kChannel);
    scope.print("CameraAnimation::onAnimate %.02f", t);
    animate(t);
}

void CameraAnimation::onAnimEnd(akANM::AttributeWatcher*) {
    {
        akSupport::DebugScope scope("onAnimEnd", kChannel);
        scope.print("CameraAnimation::onAnimEnd");
    }
    animate(1.0);
    // A listener may delete the animation during the send, as CameraEventClient does, and the
    // other branch deletes it outright, so no member may be used after this point.
    if (finishedSignal.head)
        finishedSignal.send(this);
    else
        delete this;
}

void CameraAnimation::onCleared(akDMD::Document*) { delete this; }

CameraMomentum* CameraMomentum::create(const vnLinear::Point2& start, const vnLinear::Point2& velocity,
                                       const vnLinear::Point& pointOfInterest) {
    return new CameraMomentum(start, velocity, pointOfInterest);
}

CameraMomentum::CameraMomentum(const vnLinear::Point2& release, const vnLinear::Point2& velocity,
                               const vnLinear::Point& pointOfInterest)
    : mStartPoint(release) {
    vnLinear::Point2 direction = velocity;
    direction.normalize();
    const double speed = std::min(velocity.length(), kMaxSpeed);
    // Under constant deceleration the finger comes to rest after duration.
    const double duration = speed / kDeceleration;
    // Comes to speed squared over twice the deceleration: a release at 1000 points per second runs
    // 0.5 s and covers 500 - 250 = 250 points, and one at the cap of 2000 or above runs 1 s and
    // covers 1000.
    const double distance = speed * duration - 0.5 * kDeceleration * duration * duration;
    mEndPoint = mStartPoint + direction * distance;

    akDMD::Camera* attribute = akSupport::CallInfo::current().get<akDMD::Camera>();
    mManipulator =
        new CameraManipulator(CameraManipulator::Orbit, attribute ? attribute->camera() : vnGeom::Camera());
    mManipulator->setPointOfInterest(pointOfInterest);
    // The release point is cut to whole points just as animate cuts its positions, so the step at
    // t = 0 lands where the manipulator began and the camera does not jump.
    mManipulator->begin(akEV::Position{static_cast<int>(mStartPoint.x), static_cast<int>(mStartPoint.y)});
    start(duration, false);
}

CameraMomentum::~CameraMomentum() {
    // Drops the watcher before the manipulator goes, because animate uses it; the base
    // destructor's own stop would come too late.
    stop();
    delete mManipulator;
}

void CameraMomentum::animate(double t) {
    // Fast at first, coming to rest at t = 1.
    const double s = 1 - (t - 1) * (t - 1);
    // At t = 0.5, s is 1 - 0.25 = 0.75: three quarters of the way in half the time, as constant
    // deceleration gives.
    const vnLinear::Point2 p = mEndPoint * s + mStartPoint * (1 - s);
    mManipulator->update(akEV::Position{static_cast<int>(p.x), static_cast<int>(p.y)});
    mManipulator->apply();
}

CameraTransition* CameraTransition::create(const vnLinear::AffineMatrix& targetView, double duration) {
    return new CameraTransition(targetView, duration);
}

CameraTransition::CameraTransition(const vnLinear::AffineMatrix& targetView, double duration) {
    splitView(documentView(), mFromOrigin, mFromAxisX, mFromAxisY, mFromAxisZ);
    splitView(targetView, mToOrigin, mToAxisX, mToAxisY, mToAxisZ);
    start(duration, false);
}

vnLinear::AffineMatrix CameraTransition::viewAt(double t) const {
    vnLinear::Quaternion from, to, q;
    from.fromAxes(mFromAxisX, mFromAxisY, mFromAxisZ);
    to.fromAxes(mToAxisX, mToAxisY, mToAxisZ);
    // Rotation and origin are mixed apart, because mixing the axis rows directly would shorten
    // them on the way. Scale in either view is lost, as splitView normalised the axes.
    vnLinear::Quaternion::slerp(q, from, to, t);
    vnLinear::AffineMatrix rotation;
    q.toMatrix(rotation);
    vnLinear::AffineMatrix translation;
    translation.translateLocal((mFromOrigin.x * (1 - t) + mToOrigin.x * t),
                               (mFromOrigin.y * (1 - t) + mToOrigin.y * t),
                               (mFromOrigin.z * (1 - t) + mToOrigin.z * t));
    vnLinear::AffineMatrix view;
    vnLinear::AffineMatrix::multiply(view, rotation, translation);
    return view;
}

void CameraTransition::animate(double t) { writeDocumentView(viewAt(t)); }

CameraTurntable* CameraTurntable::create(double rpm) { return new CameraTurntable(rpm); }

CameraTurntable::CameraTurntable(double rpm) : mBaseView(documentView()), mRPM(rpm) {
    // One interval cycle per turn at the first speed; setRPM scales the turn.
    start(60 / rpm, true);
}

// Relative to the speed at creation, which fixed the interval's length and must not be zero:
// created at 2 (a 30 s cycle) and set to 3, the factor is 1.5. Only later steps are scaled, so the
// angle already reached stays and the view does not jump.
void CameraTurntable::setRPM(double rpm) { mSpeedFactor = rpm / mRPM; }

void CameraTurntable::animate(double t) {
    // A cyclic interval wraps to its start: count the rest of the last cycle.
    const double dt = t >= mLastT ? t - mLastT : (1 - mLastT) + t;
    // Going from 0.9 to 0.1 gives dt = 0.1 + 0.1 = 0.2 of a cycle. At most one wrap is counted
    // between two calls.
    mLastT = t;
    mAngle += dt * 2 * std::numbers::pi * mSpeedFactor;
    vnLinear::AffineMatrix turn;
    turn.rotateZ(mAngle);
    vnLinear::AffineMatrix view;
    // The whole angle is applied to the view saved at the start, not to the last step's result, so
    // rounding does not build up in the matrix.
    vnLinear::AffineMatrix::multiply(view, turn, mBaseView);
    writeDocumentView(view);
}

}  // namespace akUI
