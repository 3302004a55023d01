#pragma once

// Hands a window's fingers on: to the screens, or to the host's GL content
// (the document's 3D view) when the gesture began on a GL content view. A
// gesture lasts from its first finger down to its last finger up; every
// batch of it goes the way its first finger went, also when the fingers
// move over other views.

#include <cstdint>
#include <functional>
#include <map>

#include "Host/akTranslateEvent.h"

namespace vnPlatform {
class Window;
}

namespace akHost {

class ScreenTouches {
public:
    enum Target { kNone, kScreens, kContent };
    using ContentHandler = std::function<void(const TouchBatch& batch)>;

    // Positions are window points (a point a pixel) from the top left. The
    // screens get each finger's changes (stationary fingers are left out);
    // the content handler the whole batch. Answers where the batch went:
    // kNone for a batch outside any gesture that begins none.
    Target route(vnPlatform::Window& window, const TouchBatch& batch, const ContentHandler& content);
    // Where the gesture under way goes; kNone between gestures.
    Target gesture() const { return mGesture; }

    // A wheel turned by notches at window point (x, y): over the GL content
    // it is the content's (kContent: the caller makes it a pinch there);
    // over a scroll view that scrolls, the view moves by step points a
    // notch (kScreens); anywhere else nothing happens (kNone). It never
    // reaches the screens as fingers, so it presses, paints and erases
    // nothing.
    static Target wheel(vnPlatform::Window& window, double x, double y, int notches, double step);
    // The window's point p lies on GL content.
    static bool onContent(vnPlatform::Window& window, double x, double y);

private:
    Target mGesture = kNone;
    // The window's finger number of each platform finger.
    std::map<std::uintptr_t, int> mIds;
    int mNextId = 1;
};

}  // namespace akHost
