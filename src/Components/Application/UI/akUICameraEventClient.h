#pragma once

// The camera's event client of one open document: one finger orbits, two
// fingers pan, zoom and twist, a quick release coasts on, and the optional
// turntable turns the model and pauses while the view is touched. Main
// thread only; the document creates one during its set-up and publishes it
// in its call info.

#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVTouchFilters.h"
#include "Application/EV/akEVTouchHistory.h"
#include "Base/vnLinear.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace akEV {
class Timer;
}

namespace akUI {

class CameraAnimation;
class CameraManipulator;

class CameraEventClient : public akEV::Client {
public:
    // A touch-aware client of dispatcher.
    explicit CameraEventClient(akEV::Dispatcher* dispatcher);
    ~CameraEventClient() override;

    bool wantInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void startInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void event(akEV::InteractionType type, akEV::Event& input) override;
    void endInteraction(akEV::InteractionType type, akEV::Event& last) override;

    // Turntable speed in revolutions per minute; a running turntable takes
    // it at once, otherwise the next start does.
    void setRPM(double rpm);
    double getRPM() const { return mRPM; }
    // True starts turning now; false stops turning and any pending resume.
    void setTurntable(bool on);
    bool isTurntable() const { return mTurntable; }
    // Stored only: no gesture reads it.
    void setDragAnywhere(bool on) { mDragAnywhere = on; }
    bool isDragAnywhere() const { return mDragAnywhere; }

    // Starts turning from the camera as it is; also the resume timer's
    // callback.
    void startTurntable();

    // The smoothed finger velocity of the current one-finger orbit, in
    // points per second.
    const vnLinear::Point2& getVelocity() const { return mVelocity; }
    // The running momentum or turntable animation; null when none.
    CameraAnimation* getAnimation() const { return mAnimation; }
    // The pending resume of the turntable; null when none.
    akEV::Timer* getResumeTimer() const { return mResumeTimer; }

    // Fingers released faster than this, in points per second, coast on.
    static constexpr double kCoastSpeed = 70.0;
    // Seconds after the last touch before the turntable turns again.
    static constexpr double kResumeDelay = 0.8;

private:
    void twoFingerStep(akEV::Event& input);
    void deleteAnimation();
    // Makes the animation the client's own and forgets it once it finishes.
    void watchAnimation(CameraAnimation* animation);
    void deleteResumeTimer();
    void onAnimationFinished(CameraAnimation* animation);
    void onResumeTimeout(akEV::Timer* timer);

    vnRTB::Client mClient;
    CameraManipulator* mManipulator = nullptr;
    CameraAnimation* mAnimation = nullptr;
    akEV::TouchHistory mTouchHistory;
    vn::Reference<akEV::Touch> mTrackedTouch;
    akEV::DblDragTouchFilter mTwoFingerFilter;
    akEV::Timer* mResumeTimer = nullptr;
    vnLinear::Point2 mVelocity;
    vnLinear::Point mPointOfInterest;
    double mRPM = 0.0;
    bool mTurntable = false;
    bool mDragAnywhere = false;
};

}  // namespace akUI
