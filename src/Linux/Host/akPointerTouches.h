#pragma once

// Fingers from a pointer, for a view on a desk: real touch-screen fingers
// pass through; the left mouse button is one finger; a drag with the right
// button held is two fingers, one under the pointer and one mirrored about
// the point where the button went down (apart: a pinch; turning: a twist;
// both at once as the pointer circles); each wheel notch is a short pinch
// around the pointer. Each change makes a batch of every finger down, as
// the platform hands its touches over, the fingers that did not change
// stationary.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "Host/akTranslateEvent.h"

namespace akHost {

class PointerTouches {
public:
    // A batch, to be handed over delay seconds after the input that made it.
    struct Timed {
        double delay;
        TouchBatch batch;
    };

    // Distance of a wheel pinch's fingers at its start, pixels.
    static constexpr double kWheelSpread = 100.0;
    // How much nearer one notch up brings the eye to what it looks at, as
    // desktop viewers step: a tenth (down: as far the other way).
    static constexpr double kWheelZoom = 0.9;
    // Most notches one pinch takes.
    static constexpr int kWheelMostNotches = 10;
    // Moves of a wheel pinch, each a frame apart.
    static constexpr int kWheelMoves = 4;
    static constexpr double kFrame = 1.0 / 60.0;

    // Positions are view pixels from the top left, times seconds.
    void fingerDown(std::int64_t finger, double x, double y, double time);
    void fingerMove(std::int64_t finger, double x, double y, double time);
    void fingerUp(std::int64_t finger, double x, double y, double time);
    void leftDown(double x, double y, double time);
    void leftUp(double x, double y, double time);
    void rightDown(double x, double y, double time);
    void rightUp(double x, double y, double time);
    void motion(double x, double y, double time);
    // notches > 0: away from the user.
    void wheel(double x, double y, int notches, double time);
    // The distance of a wheel pinch's fingers at its wide end for notches
    // notches: a pinch that spreads from kWheelSpread to it zooms by
    // kWheelZoom a notch.
    static double wheelWidth(int notches);
    // Asked first for each turn of the wheel; true when it took the turn
    // (over a list, say), which then makes no pinch.
    std::function<bool(double x, double y, int notches)> onWheel;

    // A wheel pinch's finger.
    static bool isWheelFinger(std::uintptr_t handle) { return handle == kWheelA || handle == kWheelB; }

    // The batches made since the last take, in order.
    std::vector<Timed> take() { return std::exchange(mBatches, {}); }

private:
    enum : std::uintptr_t {
        kLeft = 1,
        kRightUnder = 2,
        kRightMirror = 3,
        kWheelA = 4,
        kWheelB = 5,
        kFirstFinger = 16
    };

    void change(std::uintptr_t handle, int phase, double x, double y, double time);
    // Every finger down as one batch; then ended fingers go and the others
    // stand still.
    void emit(double delay = 0.0);
    void placeRight(double x, double y, int phase, double time);
    std::uintptr_t handleOf(std::int64_t finger, bool make);

    std::map<std::uintptr_t, PlatformTouch> mDown;
    std::map<std::int64_t, std::uintptr_t> mFingers;
    std::uintptr_t mNextFinger = kFirstFinger;
    bool mLeft = false;
    bool mRight = false;
    bool mRightApart = false;
    double mPressX = 0.0, mPressY = 0.0;
    // When the last wheel pinch has ended and the next may begin.
    double mWheelFree = -1e300;
    std::vector<Timed> mBatches;
};

}  // namespace akHost
