#pragma once

// Touch input as a script gives it: fingers put down, moved and lifted at
// view pixels counted from the top left. Each change is posted as the
// host's touch translation posts one platform batch: one touch-event task
// through the application, holding every finger on the screen (those that
// did not change as stationary), with y flipped so that the origin is at
// the bottom left. Time is the script's own clock: it moves only when told,
// one frame (1/60 s) at a time, and at each frame the host's run loop runs
// passes until nothing but its pumps is due.

#include <functional>
#include <map>
#include <string>

#include "Base/vnReference.h"
#include "Host/akTranslateEvent.h"

namespace vnPlatform {
class RunLoop;
}

namespace akEV {
class TouchEvent;
}
namespace akUI {
class Application;
}

namespace akHost {

// The clock every stop watch reads while one lives: it starts at 0 and
// moves only as a touch input lets time pass. One at a time.
class ScriptClock {
public:
    ScriptClock();
    ~ScriptClock();
    ScriptClock(const ScriptClock&) = delete;
    ScriptClock& operator=(const ScriptClock&) = delete;

    // Seconds.
    static double now();
};

class TouchInput {
public:
    enum Change { kDown, kMove, kUp };

    // Frames of the run loop per second of script time.
    static constexpr int kFramesPerSecond = 60;

    // Passes run per frame at most: a block that posts itself again keeps
    // the loop busy, and the frame ends all the same.
    static constexpr int kMostPassesPerFrame = 1000;

    // The application and the run loop outlive the input; a script clock
    // is installed while it is used, and the loop reads it.
    TouchInput(akUI::Application& application, vnPlatform::RunLoop& loop);
    ~TouchInput();
    TouchInput(const TouchInput&) = delete;
    TouchInput& operator=(const TouchInput&) = delete;

    // Positions are flipped against this height (the view's, in pixels).
    void setViewHeight(int height) { mHeight = height; }

    // Where each change goes: the router gets the fingers as the platform
    // gives them (from the top left) and a call that posts the change to
    // the application, which it makes or not. Empty: every change goes to
    // the application.
    using Router = std::function<void(const TouchBatch& batch, const std::function<void()>& toApplication)>;
    void setRouter(Router router) { mRouter = std::move(router); }

    // One finger changes. False, with the reason in problem and nothing
    // posted, when the finger is already down (kDown) or is not down.
    bool touch(int id, Change change, int x, int y, std::string& problem);
    // A finger down and up at one point, at once.
    void tap(int x, int y);
    // One finger down at the first point, moved in a step per frame over
    // seconds to the second and lifted there.
    void drag(int x0, int y0, int x1, int y1, double seconds);
    // Two fingers on a level line through (x, y), centred on it, spreading
    // from distance d0 to d1 in a step per frame over seconds, then lifted.
    void pinch(int x, int y, int d0, int d1, double seconds);
    // Two fingers on a level line centred on (x, y), kPanSpread apart,
    // moved together by (dx, dy) in a step per frame over seconds, then
    // lifted.
    void pan(int x, int y, int dx, int dy, double seconds);

    // Pixels between the fingers of a pan.
    static constexpr int kPanSpread = 60;
    // Time passes: the clock moves a frame at a time, and at each frame the
    // run loop runs a pass (so the idle pump fires once), then more while
    // posted blocks or timers are due.
    void advance(double seconds);
    // Frames pass until the program is idle: no work held on the run loop
    // (a request in flight) and none due. Between frames the loop sleeps on
    // its sources, a frame at most, so a reply wakes it at once. False when
    // still busy after wallSeconds of real time.
    bool advanceUntilIdle(double wallSeconds);

private:
    struct Finger {
        int x, y;          // flipped
        int prevX, prevY;  // at the finger's previous event
        int phase;
    };

    int freeId() const;
    void twoFreeIds(int& left, int& right);
    // Posts the fingers as one event, then forgets those that ended.
    void post();
    // One frame of the run loop, the clock already moved.
    void runFrame();
    void place(int id, int phase, int x, int y);

    akUI::Application& mApplication;
    vnPlatform::RunLoop& mLoop;
    int mHeight = 0;
    std::map<int, Finger> mFingers;
    vn::Reference<akEV::TouchEvent> mLast;
    Router mRouter;
};

}  // namespace akHost
