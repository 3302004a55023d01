#pragma once

// Touch input as a script gives it: fingers put down, moved and lifted at
// view pixels counted from the top left. Each change is posted as the
// host's touch translation posts one platform batch: one touch-event task
// through the application, holding every finger on the screen (those that
// did not change as stationary), with y flipped so that the origin is at
// the bottom left. Time is the script's own clock: it moves only when told,
// and as it moves the host's due timers and idle pump run, one frame
// (1/60 s) at a time, as a run loop would.

#include <map>
#include <string>

#include "Base/vnReference.h"

namespace akEV {
class TouchEvent;
}
namespace akUI {
class Application;
}

namespace akHost {

class Timers;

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

    // The application and its host timers outlive the input; a script
    // clock is installed while it is used.
    TouchInput(akUI::Application& application, Timers& timers);
    ~TouchInput();
    TouchInput(const TouchInput&) = delete;
    TouchInput& operator=(const TouchInput&) = delete;

    // Positions are flipped against this height (the view's, in pixels).
    void setViewHeight(int height) { mHeight = height; }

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
    // Time passes: the clock moves a frame at a time, and at each frame the
    // due timers fire and the idle pump runs (at least once).
    void advance(double seconds);

private:
    struct Finger {
        int x, y;          // flipped
        int prevX, prevY;  // at the finger's previous event
        int phase;
    };

    int freeId() const;
    // Posts the fingers as one event, then forgets those that ended.
    void post();
    // One frame of the run loop, the clock already moved.
    void runFrame();
    void place(int id, int phase, int x, int y);

    akUI::Application& mApplication;
    Timers& mTimers;
    int mHeight = 0;
    std::map<int, Finger> mFingers;
    vn::Reference<akEV::TouchEvent> mLast;
};

}  // namespace akHost
