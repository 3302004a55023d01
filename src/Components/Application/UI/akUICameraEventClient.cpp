/*
 * Turns touch interactions into camera moves: one finger orbits, two fingers pan, zoom and twist.
 * An interaction passes from wantInteraction through startInteraction and event to endInteraction,
 * with a manipulator made from the document's camera in between. A finger lifted fast enough
 * leaves a momentum animation behind. Momentum and turntable share the single mAnimation slot, so
 * starting one deletes the other; a touch clears the slot, and with the turntable on a timer set
 * in endInteraction starts it turning again.
 */
#include "Application/UI/akUICameraEventClient.h"

#include <cmath>

#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUICameraAnimation.h"
#include "Application/UI/akUICameraManipulator.h"
#include "Document/Model/akDMDCamera.h"
#include "Support/akCallInfo.h"

namespace akUI {

namespace {

// The document camera in force, or a default one outside a document.
vnGeom::Camera documentCamera() {
    if (akDMD::Camera* attribute = akSupport::CallInfo::current().get<akDMD::Camera>())
        return attribute->camera();
    return vnGeom::Camera();
}

// A finger held still past the press limit and then moved drags all the
// same: the press is taken as the drag it becomes.
bool isOneFingerDrag(akEV::InteractionType type) {
    return type == akEV::InteractionType::DragTouch || type == akEV::InteractionType::PressTouch;
}

bool isTwoFingerDrag(akEV::InteractionType type) {
    return type == akEV::InteractionType::DblDragTouch || type == akEV::InteractionType::DblPressTouch;
}

bool isTouchType(akEV::InteractionType type) {
    return isOneFingerDrag(type) || isTwoFingerDrag(type) || type == akEV::InteractionType::DblTapTouch;
}

}  // namespace

CameraEventClient::CameraEventClient(akEV::Dispatcher* dispatcher) : akEV::Client(dispatcher, true) {}

CameraEventClient::~CameraEventClient() {
    deleteResumeTimer();
    deleteAnimation();
    delete mManipulator;
    mManipulator = nullptr;
}

void CameraEventClient::deleteAnimation() {
    delete mAnimation;
    mAnimation = nullptr;
}

// Connecting to finishedSignal also takes ownership: an animation with a listener no longer
// deletes itself at its end, so it must be deleted here.
void CameraEventClient::watchAnimation(CameraAnimation* animation) {
    mAnimation = animation;
    vnRTB::connectMember(mAnimation->finishedSignal,
                         new vnRTB::FunctionArgMember<CameraAnimation*, CameraEventClient>(
                             this, &CameraEventClient::onAnimationFinished),
                         mClient);
}

void CameraEventClient::deleteResumeTimer() {
    delete mResumeTimer;
    mResumeTimer = nullptr;
}

// Has effects even when it answers false: the running animation is gone either way. A tap moves no
// camera and is taken only with the turntable on, so that endInteraction follows and sets the
// timer that resumes the turning.
bool CameraEventClient::wantInteraction(akEV::InteractionType type, akEV::Event&) {
    if (mTurntable) deleteResumeTimer();
    // Any touch stops coasting and turning, taken or not.
    deleteAnimation();
    if (isTouchType(type)) return true;
    return mTurntable && type == akEV::InteractionType::TapTouch;
}

void CameraEventClient::startInteraction(akEV::InteractionType type, akEV::Event& first) {
    mVelocity = vnLinear::Point2();
    if (isTwoFingerDrag(type)) {
        twoFingerStep(first);
    } else if (isOneFingerDrag(type)) {
        mTouchHistory.update(first);
        const akEV::TouchEvent* touches = first.asTouchEvent();
        mTrackedTouch = touches ? touches->getFirstTouch() : vn::Reference<akEV::Touch>();
        // A drag begun by something other than a finger has nothing to follow.
        if (!mTrackedTouch) return;
        delete mManipulator;
        // Starts from the camera as it is now, so a drag that interrupts an animation goes on from
        // where that left the view.
        mManipulator = new CameraManipulator(CameraManipulator::Orbit, documentCamera());
        mManipulator->begin(mTrackedTouch->getPosition());
    }
}

void CameraEventClient::event(akEV::InteractionType type, akEV::Event& input) {
    mTouchHistory.update(input);
    if (isTwoFingerDrag(type)) {
        twoFingerStep(input);
        return;
    }
    if (!isOneFingerDrag(type) || !mTrackedTouch || !mManipulator) return;

    const akEV::TouchEvent* touches = input.asTouchEvent();
    // Follows the same finger by its id, whatever others join. Once it is missing the reference
    // stays null, and the check above ignores the rest of the interaction.
    mTrackedTouch = touches ? touches->getTouch(mTrackedTouch->getId()) : vn::Reference<akEV::Touch>();
    // A finger that left the events moves the camera no more.
    if (!mTrackedTouch) return;
    const akEV::Touch& touch = *mTrackedTouch;
    const vnLinear::Point2 p = akEV::toPoint2(touch.getPosition());
    const vnLinear::Point2 q = akEV::toPoint2(touch.getPrevPosition());
    vnLinear::Point2 d = p - q;
    if (std::fabs(d.x) > 1e-12 || std::fabs(d.y) > 1e-12) {
        const double dt = mTouchHistory.getTimeDelta(touch);
        // Two samples with one timestamp tell no speed.
        d = dt > 0 ? d * (1.0 / dt) : vnLinear::Point2();
    }
    // Smooths the speed over events: a steady 1000 points per second reads 400, 640, then 784. An
    // event without movement keeps 60 percent, so a finger that rests before lifting falls towards
    // no coasting.
    mVelocity = mVelocity * 0.6 + d * 0.4;

    mManipulator->update(touch.getPosition());
    mManipulator->apply();
    // Comes after apply, because the momentum takes its starting camera from the document. It
    // builds its own manipulator, so it outlives the one endInteraction deletes.
    if (touch.isEnded() && mVelocity.length() > kCoastSpeed) {
        deleteAnimation();
        watchAnimation(CameraMomentum::create(p, mVelocity, mPointOfInterest));
    }
}

void CameraEventClient::twoFingerStep(akEV::Event& input) {
    mTwoFingerFilter.update(input);
    const int state = mTwoFingerFilter.getState();
    const vn::Reference<akEV::Touch>& first = mTwoFingerFilter.getFirstTouch();
    const vn::Reference<akEV::Touch>& second = mTwoFingerFilter.getSecondTouch();
    if (state == akEV::FilterInactive || !first || !second) return;
    // The start of a two-finger gesture anchors a fresh manipulator at the current camera and
    // finger positions. Later states only update it, and do nothing if no start was seen.
    if (state == akEV::FilterStarted) {
        delete mManipulator;
        mManipulator = new CameraManipulator(CameraManipulator::PanZoomTwist, documentCamera());
        mManipulator->begin(first->getPosition(), second->getPosition());
    } else if (mManipulator) {
        mManipulator->update(first->getPosition(), second->getPosition());
        mManipulator->apply();
    }
}

void CameraEventClient::endInteraction(akEV::InteractionType type, akEV::Event& last) {
    // The last input must be handled before the clean-up below: it can carry the finger's end, and
    // starting the momentum needs the tracked touch, the history and the velocity.
    event(type, last);
    mTrackedTouch = nullptr;
    delete mManipulator;
    mManipulator = nullptr;
    mTwoFingerFilter.reset();
    mTouchHistory.clear();
    mVelocity = vnLinear::Point2();
    if (!mTurntable) return;
    // Replaces a timer still pending, so the delay counts from the latest interaction. When it
    // runs out, startTurntable also cuts off any coasting still under way.
    deleteResumeTimer();
    akEV::Timers* timers = akSupport::CallInfo::current().get<akEV::Timers>();
    if (!timers) return;
    mResumeTimer = timers->createTimer(kResumeDelay);
    vnRTB::connectMember(mResumeTimer->timeoutSignal,
                         new vnRTB::FunctionArgMember<akEV::Timer*, CameraEventClient>(
                             this, &CameraEventClient::onResumeTimeout),
                         mClient);
}

void CameraEventClient::setRPM(double rpm) {
    if (!std::isfinite(rpm)) return;
    const bool wasStill = mRPM == 0;
    mRPM = rpm;
    // A running turntable only changes its factor and keeps its angle. During a touch, a coast or
    // the resume delay the new speed is just stored, and startTurntable reads it later.
    if (auto* turntable = dynamic_cast<CameraTurntable*>(mAnimation)) {
        turntable->setRPM(rpm);
    } else if (wasStill && mTurntable && !mAnimation && !mResumeTimer && !mManipulator) {
        // A turntable switched on at no speed stood still; it turns now.
        startTurntable();
    }
}

void CameraEventClient::setTurntable(bool on) {
    mTurntable = on;
    if (on) {
        startTurntable();
    } else {
        deleteResumeTimer();
        // Ends a coast as well as the turntable, since both live in the same slot.
        deleteAnimation();
    }
}

void CameraEventClient::startTurntable() {
    deleteResumeTimer();
    deleteAnimation();
    // At no speed one turn would last forever: stand still instead.
    if (mRPM == 0) return;
    // The cycle lasts one turn at the first speed; a negative speed turns
    // the other way.
    auto* turntable = CameraTurntable::create(std::fabs(mRPM));
    // At -2 the turntable is created with 2, a cycle of 60 / 2 = 30 seconds, and the factor
    // becomes -2 / 2 = -1. A negative speed given to create would make the interval's duration
    // negative.
    if (mRPM < 0) turntable->setRPM(mRPM);
    watchAnimation(turntable);
}

void CameraEventClient::onResumeTimeout(akEV::Timer*) { startTurntable(); }

void CameraEventClient::onAnimationFinished(CameraAnimation* animation) {
    // Only the animation in the slot is owned here; any other is left alone. Emptying the slot
    // lets setRPM see that nothing is running.
    if (animation != mAnimation) return;
    deleteAnimation();
}

}  // namespace akUI
