#pragma once

// The GL view's touches as the core's touch events. The platform hands over
// every finger on the view at each change, each with a handle that stays the
// same while the finger is down; the translator gives each finger a small
// identifier (counting from 0 while any finger is down, from 0 again once
// all have ended), flips y so that positions count from the bottom left,
// and posts each batch that differs from the last as one touch-event task.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Base/vnReference.h"

namespace akEV {
class Touch;
class TouchEvent;
}  // namespace akEV
namespace akUI {
class Application;
}

namespace akHost {

// One finger as the platform reports it.
struct PlatformTouch {
    // Platform phases; any other value is taken as cancelled.
    enum Phase { kBegan = 0, kMoved = 1, kStationary = 2, kEnded = 3, kCancelled = 4 };

    std::uintptr_t handle = 0;
    // View pixels from the top left.
    double x = 0.0, y = 0.0;
    // Where the finger was at its previous change.
    double prevX = 0.0, prevY = 0.0;
    int phase = kBegan;
    int tapCount = 1;
    // Seconds.
    double timestamp = 0.0;
};

// Every finger on the view at one change; a handle given twice counts once
// (its first entry).
using TouchBatch = std::vector<PlatformTouch>;

class akTranslateEvent {
public:
    // The view's height in pixels, read at each translation.
    using ViewHeight = std::function<double()>;

    // application may be null: batches are then translated and remembered,
    // and nothing is posted.
    akTranslateEvent(akUI::Application* application, ViewHeight viewHeight);
    ~akTranslateEvent();
    akTranslateEvent(const akTranslateEvent&) = delete;
    akTranslateEvent& operator=(const akTranslateEvent&) = delete;

    void translate(const TouchBatch& batch);

    // The event posted last (empty before the first).
    const vn::Reference<akEV::TouchEvent>& lastEvent() const { return mLast; }
    int nextId() const { return mNextId; }

private:
    vn::Reference<akEV::Touch> makeTouch(const PlatformTouch& touch, int id, double height) const;

    akUI::Application* mApplication;
    ViewHeight mViewHeight;
    // The touch made last for each finger of the last batch.
    std::map<std::uintptr_t, vn::Reference<akEV::Touch>> mTouches;
    int mNextId = 0;
    vn::Reference<akEV::TouchEvent> mLast;
};

}  // namespace akHost
