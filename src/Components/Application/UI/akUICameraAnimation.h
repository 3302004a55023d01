#pragma once

// Animations of the document camera: momentum after a flick, a glide to a
// new view, and the turntable. Each owns an interval on the document's
// animation clock, moves the camera once per executed operation while the
// interval runs, and writes the camera attribute through a modification.
// Create them inside an operation of the open document: the document, its
// camera attribute and its animation clock come from the call info.
//
// Ownership: whoever listens to finishedSignal owns the animation once it is
// sent; an animation nobody listens to deletes itself at its end. Any
// animation is deleted when its document is cleared or destroyed.

#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace akANM {
class AttributeWatcher;
class Interval;
}  // namespace akANM

namespace akDMD {
class Document;
}

namespace akUI {

class CameraManipulator;

class CameraAnimation {
public:
    virtual ~CameraAnimation();
    CameraAnimation(const CameraAnimation&) = delete;
    CameraAnimation& operator=(const CameraAnimation&) = delete;

    // Puts the camera where it belongs at progress t, 0 to 1.
    virtual void animate(double t) = 0;

    void start(double duration, bool cyclic);
    // Drops the watcher and the interval; the animation stands still.
    void stop();

    double getDuration() const { return mDuration; }
    akANM::Interval* getInterval() const { return mInterval.get(); }

    vnRTB::SignalArg<CameraAnimation*> finishedSignal;

protected:
    CameraAnimation() = default;

private:
    void onAnimate(akANM::AttributeWatcher* watcher);
    void onAnimEnd(akANM::AttributeWatcher* watcher);
    void onCleared(akDMD::Document* document);

    vnRTB::Client mClient;
    double mDuration = 0.0;
    vn::Reference<akANM::AttributeWatcher> mWatcher;
    vn::Reference<akANM::Interval> mInterval;
};

// Carries an orbit on after the finger let go, slowing to rest.
class CameraMomentum : public CameraAnimation {
public:
    // start: the finger at release, velocity: its speed in points per
    // second; the orbit turns about pointOfInterest.
    static CameraMomentum* create(const vnLinear::Point2& start, const vnLinear::Point2& velocity,
                                  const vnLinear::Point& pointOfInterest);
    ~CameraMomentum() override;

    void animate(double t) override;

    const vnLinear::Point2& getStartPoint() const { return mStartPoint; }
    const vnLinear::Point2& getEndPoint() const { return mEndPoint; }

    // The fastest flick taken, in points per second, and the deceleration.
    static constexpr double kMaxSpeed = 2000.0;
    static constexpr double kDeceleration = 2000.0;

private:
    CameraMomentum(const vnLinear::Point2& release, const vnLinear::Point2& velocity,
                   const vnLinear::Point& pointOfInterest);

    vnLinear::Point2 mStartPoint;
    vnLinear::Point2 mEndPoint;
    CameraManipulator* mManipulator = nullptr;
};

// Glides from the current view to a target view.
class CameraTransition : public CameraAnimation {
public:
    static CameraTransition* create(const vnLinear::AffineMatrix& targetView, double duration);

    void animate(double t) override;
    // The view at progress t: the rotations slerped, the origins mixed.
    vnLinear::AffineMatrix viewAt(double t) const;

private:
    CameraTransition(const vnLinear::AffineMatrix& targetView, double duration);

    vnLinear::Point mFromOrigin;
    vnLinear::UnitVector mFromAxisX, mFromAxisY, mFromAxisZ;
    vnLinear::Point mToOrigin;
    vnLinear::UnitVector mToAxisX, mToAxisY, mToAxisZ;
};

// Turns the model about the world Z axis through the origin, forever.
class CameraTurntable : public CameraAnimation {
public:
    static CameraTurntable* create(double rpm);

    void animate(double t) override;
    // Changes the speed of the running turntable.
    void setRPM(double rpm);

    double getAngle() const { return mAngle; }
    double getSpeedFactor() const { return mSpeedFactor; }

private:
    explicit CameraTurntable(double rpm);

    vnLinear::AffineMatrix mBaseView;
    double mRPM;
    double mSpeedFactor = 1.0;
    double mAngle = 0.0;
    double mLastT = 0.0;
};

}  // namespace akUI
