#pragma once

// Builds input events for the event tests: touch events from a list of
// fingers, mouse presses, moves and releases.

#include <initializer_list>

#include "Application/EV/akEVEvent.h"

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

}  // namespace app_test
