#pragma once

// Builds input events for the event tests: touch events from a list of
// fingers, mouse presses, moves and releases. And timers fired by hand, as
// a run loop fires them, once the injected clock has passed them.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "Application/EV/akEVEvent.h"
#include "Application/EV/akEVTimers.h"

namespace app_test {

// One finger of a touch event; the previous position is the current one.
struct Finger {
    int id;
    int x;
    int y;
    int phase;
    int tapCount = 1;
};

inline vn::Reference<akEV::TouchEvent> touchEvent(std::initializer_list<Finger> fingers, double time = 0.0) {
    akEV::TouchMap map;
    for (const Finger& f : fingers)
        map.insert(f.id, vn::Reference<akEV::Touch>(
                             new akEV::Touch(f.id, {f.x, f.y}, {f.x, f.y}, f.tapCount, f.phase, time)));
    return vn::Reference<akEV::TouchEvent>(new akEV::TouchEvent(map));
}

inline vn::Reference<akEV::MouseEvent> mouseEvent(int type, int x, int y, int button = akEV::kButtonLeft) {
    const int buttons = type == akEV::kMouseButtonRelease ? 0 : button;
    return vn::Reference<akEV::MouseEvent>(new akEV::MouseEvent(type, button, buttons, 0, 1, {x, y}));
}

// Keeps the timers it made that are still alive; fireDue sends the timeout
// of every one whose interval has passed on the stop watches' clock.
class ManualTimers : public akEV::Timers {
public:
    ~ManualTimers() override {
        for (Tracked* t : mLive) t->owner = nullptr;
    }

    akEV::Timer* createTimer(double seconds) override {
        Tracked* timer = new Tracked(seconds, this);
        mLive.push_back(timer);
        ++made;
        return timer;
    }
    void startIdlePump() override {}
    void stopIdlePump() override {}

    void fireDue() {
        // A timeout may delete its timer or make new ones.
        const std::vector<Tracked*> due = mLive;
        for (Tracked* t : due)
            if (std::count(mLive.begin(), mLive.end(), t) && t->getElapsed() >= t->getInterval() - 1e-9)
                t->timeoutSignal.send(t);
    }
    int live() const { return static_cast<int>(mLive.size()); }
    int made = 0;

private:
    struct Tracked : akEV::Timer {
        Tracked(double seconds, ManualTimers* o) : akEV::Timer(seconds), owner(o) {}
        ~Tracked() override {
            if (owner) owner->mLive.erase(std::find(owner->mLive.begin(), owner->mLive.end(), this));
        }
        ManualTimers* owner;
    };
    std::vector<Tracked*> mLive;  // in the order made
};

}  // namespace app_test
