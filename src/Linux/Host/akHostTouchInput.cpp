/*
 * Turns scripted finger changes into touch events for the application, on a clock that stands
 * still until told to move. Each gesture sets fingers with place and sends them with post, which
 * builds one event from the whole finger table, then drops the lifted fingers and stills the rest.
 * Between posts, advance moves the nanosecond counter and runs the run loop. That counter is
 * shared by the whole process, and the touches' timestamps come from it too.
 */
#include "Host/akHostTouchInput.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>

#include "Application/EV/akEVEvent.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Base/vnOSSystem.h"
#include "Host/akTimers.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Support/akTask.h"

namespace akHost {

namespace {

// Script time in whole nanoseconds, so frames add up exactly.
std::int64_t gNanoseconds = 0;

// 1,500,000,000 ns reads as 1 s and 500,000,000 ns.
void readScriptClock(std::int32_t& seconds, std::int32_t& nanoseconds) {
    seconds = static_cast<std::int32_t>(gNanoseconds / 1000000000);
    nanoseconds = static_cast<std::int32_t>(gNanoseconds % 1000000000);
}

// Works from the start point at each step, so rounding never adds up and the last step lands
// exactly on to. From 0 to 10 in 4 steps, step 1 is 2.5, rounded to 3. steps must not be 0.
int lerp(int from, int to, int step, int steps) {
    return from + static_cast<int>(std::lround(double(to - from) * step / steps));
}

int framesFor(double seconds) {
    // 0.11 s is 6.6 frames, so 7. The small subtraction keeps a product a hair above a whole
    // number from costing an extra frame.
    const int frames = static_cast<int>(std::ceil(seconds * TouchInput::kFramesPerSecond - 1e-9));
    // At least 1, as callers divide by the result.
    return frames < 1 ? 1 : frames;
}

}  // namespace

// A second clock would set the first one's time back to 0, and destroying either uninstalls the
// reader for both.
ScriptClock::ScriptClock() {
    gNanoseconds = 0;
    vnOS::StopWatch::setClock(&readScriptClock);
}

ScriptClock::~ScriptClock() { vnOS::StopWatch::setClock(nullptr); }

double ScriptClock::now() { return double(gNanoseconds) / 1e9; }

TouchInput::TouchInput(akUI::Application& application, vnPlatform::RunLoop& loop)
    : mApplication(application), mLoop(loop) {}

TouchInput::~TouchInput() = default;

int TouchInput::freeId() const {
    // The lowest unused id: with 0 and 2 down, 1.
    int id = 0;
    while (mFingers.count(id)) ++id;
    return id;
}

void TouchInput::place(int id, int phase, int x, int y) {
    // Needs the view height set beforehand: at height 768, y 100 becomes 668.
    const int flipped = mHeight - y;
    auto it = mFingers.find(id);
    if (it == mFingers.end()) {
        // A new finger has no earlier position, so it starts with no movement.
        mFingers[id] = Finger{x, flipped, x, flipped, phase};
        return;
    }
    Finger& finger = it->second;
    finger.prevX = finger.x;
    finger.prevY = finger.y;
    finger.x = x;
    finger.y = flipped;
    finger.phase = phase;
}

void TouchInput::post() {
    akEV::TouchMap touches;
    const double now = ScriptClock::now();
    for (auto& [id, finger] : mFingers) {
        touches[id] =
            new akEV::Touch(id, {finger.x, finger.y}, {finger.prevX, finger.prevY}, 1, finger.phase, now);
    }
    vn::Reference<akEV::TouchEvent> event(new akEV::TouchEvent(touches));
    // Holds the local event by reference, so a router may call it only before returning.
    const auto toApplication = [this, &event] {
        // The platform repeats a batch that changed nothing; the translation
        // drops it.
        if (!mLast || !event->equals(*mLast)) {
            // Only an event that is posted is remembered; one the router withheld does not count
            // as a repeat.
            mLast = event;
            vn::Reference<akSupport::Task> task;
            akUI::BuiltinTask::createTouchEventTask(task, event.get());
            postTask(&mApplication, task.get());
        }
    };
    if (mRouter) {
        TouchBatch batch;
        for (const auto& [id, finger] : mFingers) {
            PlatformTouch touch;
            // Ids start at 0; a handle of 0 is no finger's.
            touch.handle = std::uintptr_t(id) + 1;
            touch.x = finger.x;
            // Flipped back, as routers count from the top left.
            touch.y = mHeight - finger.y;
            touch.prevX = finger.prevX;
            touch.prevY = mHeight - finger.prevY;
            touch.phase = finger.phase;
            touch.timestamp = now;
            batch.push_back(touch);
        }
        mRouter(batch, toApplication);
    } else {
        toApplication();
    }
    // Fingers that did not change stay on the screen, still.
    for (auto it = mFingers.begin(); it != mFingers.end();) {
        Finger& finger = it->second;
        if (finger.phase == akEV::kTouchEnded) {
            // Erased only after the event has carried the finger's end.
            it = mFingers.erase(it);
            continue;
        }
        finger.prevX = finger.x;
        finger.prevY = finger.y;
        finger.phase = akEV::kTouchStationary;
        ++it;
    }
}

bool TouchInput::touch(int id, Change change, int x, int y, std::string& problem) {
    const bool down = mFingers.count(id) > 0;
    if (change == kDown && down) {
        problem = "finger " + std::to_string(id) + " is already down";
        return false;
    }
    if (change != kDown && !down) {
        problem = "finger " + std::to_string(id) + " is not down";
        return false;
    }
    const int phase = change == kDown   ? akEV::kTouchBegan
                      : change == kMove ? akEV::kTouchMoved
                                        : akEV::kTouchEnded;
    // A lift takes a position too, so it can also move the finger.
    place(id, phase, x, y);
    post();
    return true;
}

// Both events carry the same timestamp, and the run loop is not run here.
void TouchInput::tap(int x, int y) {
    const int id = freeId();
    place(id, akEV::kTouchBegan, x, y);
    post();
    place(id, akEV::kTouchEnded, x, y);
    post();
}

void TouchInput::drag(int x0, int y0, int x1, int y1, double seconds) {
    const int id = freeId();
    place(id, akEV::kTouchBegan, x0, y0);
    post();
    const int steps = framesFor(seconds);
    for (int step = 1; step <= steps; ++step) {
        // Time passes before each move: 0.1 s gives 6 moves, one frame apart.
        advance(seconds / steps);
        place(id, akEV::kTouchMoved, lerp(x0, x1, step, steps), lerp(y0, y1, step, steps));
        post();
    }
    place(id, akEV::kTouchEnded, x1, y1);
    post();
}

void TouchInput::twoFreeIds(int& left, int& right) {
    left = freeId();
    mFingers[left] = Finger{};  // reserved while the other id is chosen
    right = freeId();
    // Freed again before any post could send the placeholder.
    mFingers.erase(left);
}

void TouchInput::pinch(int x, int y, int d0, int d1, double seconds) {
    int left = 0, right = 0;
    twoFreeIds(left, right);
    // Each finger half the distance from the centre.
    const auto both = [&](int phase, int distance) {
        // An odd distance stays exact: 5 puts the fingers at x - 3 and x + 2.
        const int half = static_cast<int>(std::lround(distance / 2.0));
        place(left, phase, x - half, y);
        place(right, phase, x - half + distance, y);
    };
    both(akEV::kTouchBegan, d0);
    post();
    const int steps = framesFor(seconds);
    for (int step = 1; step <= steps; ++step) {
        advance(seconds / steps);
        both(akEV::kTouchMoved, lerp(d0, d1, step, steps));
        post();
    }
    both(akEV::kTouchEnded, d1);
    post();
}

void TouchInput::pan(int x, int y, int dx, int dy, double seconds) {
    int left = 0, right = 0;
    twoFreeIds(left, right);
    // For x 100 the fingers start at 70 and 130.
    const int x0 = x - kPanSpread / 2;
    const auto both = [&](int phase, int step, int steps) {
        const int mx = lerp(0, dx, step, steps), my = lerp(0, dy, step, steps);
        place(left, phase, x0 + mx, y + my);
        place(right, phase, x0 + kPanSpread + mx, y + my);
    };
    both(akEV::kTouchBegan, 0, 1);
    post();
    const int steps = framesFor(seconds);
    for (int step = 1; step <= steps; ++step) {
        advance(seconds / steps);
        both(akEV::kTouchMoved, step, steps);
        post();
    }
    both(akEV::kTouchEnded, 1, 1);
    post();
}

void TouchInput::advance(double seconds) {
    // No time to pass still runs one frame, with the clock unmoved.
    if (seconds <= 0.0) {
        runFrame();
        return;
    }
    // Frames end exactly at the time asked for, whatever rounding did.
    const std::int64_t end = gNanoseconds + std::llround(seconds * 1e9);
    const int frames = framesFor(seconds);
    const std::int64_t start = gNanoseconds;
    for (int frame = 1; frame <= frames; ++frame) {
        // Counted from start, so fractions are not lost: 50 ms in 3 frames ends them at
        // 16,666,666, 33,333,333 and 50,000,000 ns.
        gNanoseconds = start + (end - start) * frame / frames;
        runFrame();
    }
}

bool TouchInput::advanceUntilIdle(double wallSeconds) {
    using Clock = std::chrono::steady_clock;
    // Real time, since the script clock stands still while the loop waits.
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(wallSeconds));
    constexpr double kFrame = 1.0 / kFramesPerSecond;
    runFrame();
    while (mLoop.heldWork() > 0 || mLoop.hasDueWork()) {
        if (Clock::now() >= deadline) return false;
        mLoop.runOnce(kFrame);
        // Script time moves a full frame even when a reply ended the wait early.
        advance(kFrame);
    }
    return true;
}

void TouchInput::runFrame() {
    // This pass runs even with nothing due, and counts towards the limit.
    mLoop.runOnce(0);
    for (int pass = 1; pass < kMostPassesPerFrame && mLoop.hasDueWork(); ++pass) mLoop.runOnce(0);
}

}  // namespace akHost
