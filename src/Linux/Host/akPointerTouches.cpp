#include "Host/akPointerTouches.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace akHost {

void PointerTouches::change(std::uintptr_t handle, int phase, double x, double y, double time) {
    auto it = mDown.find(handle);
    if (it == mDown.end()) {
        if (phase != PlatformTouch::kBegan) return;
        mDown[handle] = PlatformTouch{handle, x, y, x, y, phase, 1, time};
        return;
    }
    PlatformTouch& touch = it->second;
    touch.prevX = touch.x;
    touch.prevY = touch.y;
    touch.x = x;
    touch.y = y;
    touch.phase = phase;
    touch.timestamp = time;
}

void PointerTouches::emit(double delay) {
    if (mDown.empty()) return;
    Timed timed{delay, {}};
    for (const auto& [handle, touch] : mDown) timed.batch.push_back(touch);
    mBatches.push_back(std::move(timed));
    for (auto it = mDown.begin(); it != mDown.end();) {
        PlatformTouch& touch = it->second;
        if (touch.phase == PlatformTouch::kEnded || touch.phase == PlatformTouch::kCancelled) {
            it = mDown.erase(it);
            continue;
        }
        touch.prevX = touch.x;
        touch.prevY = touch.y;
        touch.phase = PlatformTouch::kStationary;
        ++it;
    }
}

std::uintptr_t PointerTouches::handleOf(std::int64_t finger, bool make) {
    auto it = mFingers.find(finger);
    if (it != mFingers.end()) return it->second;
    if (!make) return 0;
    const std::uintptr_t handle = mNextFinger++;
    mFingers[finger] = handle;
    return handle;
}

void PointerTouches::fingerDown(std::int64_t finger, double x, double y, double time) {
    if (mDown.count(handleOf(finger, false))) return;
    change(handleOf(finger, true), PlatformTouch::kBegan, x, y, time);
    emit();
}

void PointerTouches::fingerMove(std::int64_t finger, double x, double y, double time) {
    const std::uintptr_t handle = handleOf(finger, false);
    if (!mDown.count(handle)) return;
    change(handle, PlatformTouch::kMoved, x, y, time);
    emit();
}

void PointerTouches::fingerUp(std::int64_t finger, double x, double y, double time) {
    const std::uintptr_t handle = handleOf(finger, false);
    mFingers.erase(finger);
    if (!mDown.count(handle)) return;
    change(handle, PlatformTouch::kEnded, x, y, time);
    emit();
}

void PointerTouches::leftDown(double x, double y, double time) {
    if (mLeft) return;
    mLeft = true;
    change(kLeft, PlatformTouch::kBegan, x, y, time);
    emit();
}

void PointerTouches::leftUp(double x, double y, double time) {
    if (!mLeft) return;
    mLeft = false;
    change(kLeft, PlatformTouch::kEnded, x, y, time);
    emit();
}

// The two fingers come down at the first move away from the press point,
// so they never start on one spot.
void PointerTouches::placeRight(double x, double y, int phase, double time) {
    change(kRightUnder, phase, x, y, time);
    change(kRightMirror, phase, 2.0 * mPressX - x, 2.0 * mPressY - y, time);
}

void PointerTouches::rightDown(double x, double y, double time) {
    (void)time;
    if (mRight) return;
    mRight = true;
    mRightApart = false;
    mPressX = x;
    mPressY = y;
}

void PointerTouches::rightUp(double x, double y, double time) {
    if (!mRight) return;
    mRight = false;
    if (!mRightApart) return;
    mRightApart = false;
    placeRight(x, y, PlatformTouch::kEnded, time);
    emit();
}

void PointerTouches::motion(double x, double y, double time) {
    bool changed = false;
    if (mLeft) {
        change(kLeft, PlatformTouch::kMoved, x, y, time);
        changed = true;
    }
    if (mRight && (mRightApart || x != mPressX || y != mPressY)) {
        placeRight(x, y, mRightApart ? PlatformTouch::kMoved : PlatformTouch::kBegan, time);
        mRightApart = true;
        changed = true;
    }
    if (changed) emit();
}

// A pinch's spread of d points moves the eye to k = cos²(s/2) of its
// distance, with s = a + sin(a)/3 and a = d/200 (the camera's zoom): the
// spread for k = kWheelZoom^notches, a found by bisection (s grows with a).
double PointerTouches::wheelWidth(int notches) {
    const int n = std::min(std::abs(notches), kWheelMostNotches);
    const double s = 2 * std::acos(std::sqrt(std::pow(kWheelZoom, n)));
    double low = 0, high = 4;
    for (int i = 0; i < 60; ++i) {
        const double a = (low + high) / 2;
        (a + std::sin(a) / 3 < s ? low : high) = a;
    }
    return kWheelSpread + 200 * low;
}

// Notches down draw the fingers together over the same distance as notches
// up spread them (from the spread up's would reach to the start's), so
// both pass the gesture parser's slop alike. A notch while a pinch still
// moves follows it, a frame after it ends.
void PointerTouches::wheel(double x, double y, int notches, double time) {
    if (notches == 0 || (onWheel && onWheel(x, y, notches)) || mDown.count(kWheelA)) return;
    const double wide = wheelWidth(notches);
    const double from = notches > 0 ? kWheelSpread : wide;
    const double to = notches > 0 ? wide : kWheelSpread;
    const double start = std::max(time, mWheelFree);
    const double wait = start - time;
    mWheelFree = start + (kWheelMoves + 2) * kFrame;
    const auto place = [&](int phase, double distance, double at) {
        change(kWheelA, phase, x - distance / 2.0, y, at);
        change(kWheelB, phase, x + distance / 2.0, y, at);
    };
    place(PlatformTouch::kBegan, from, start);
    emit(wait);
    for (int move = 1; move <= kWheelMoves; ++move) {
        const double delay = move * kFrame;
        place(PlatformTouch::kMoved, from + (to - from) * move / kWheelMoves, start + delay);
        emit(wait + delay);
    }
    place(PlatformTouch::kEnded, to, start + (kWheelMoves + 1) * kFrame);
    emit(wait + (kWheelMoves + 1) * kFrame);
}

}  // namespace akHost
