#pragma once

// Followers of the fingers of a one-finger or two-finger touch drag, for a
// client that owns such an interaction: it updates the filter with every
// event it receives, and the filter says whether the drag has just
// started, goes on or has just ended, with the held fingers as they are
// now. After the end the filter ignores everything until reset.

#include "Base/vnReference.h"

namespace akEV {

class Event;
class Touch;

// The states both filters go through.
enum TouchFilterState {
    FilterInactive = 0,
    FilterStarted = 1,
    FilterContinuing = 2,
    FilterEnded = 3,
};

class DragTouchFilter {
public:
    DragTouchFilter() = default;

    void reset();
    // A touch event with exactly one finger starts the drag; later events
    // refresh that finger by its id. An event without it ends the drag.
    void update(Event& event);

    int getState() const { return mState; }
    // Null until started.
    const vn::Reference<Touch>& getTouch() const { return mTouch; }

private:
    int mState = FilterInactive;
    vn::Reference<Touch> mTouch;
    bool mDone = false;
};

class DblDragTouchFilter {
public:
    DblDragTouchFilter() = default;

    void reset();
    // A touch event with exactly two fingers starts the drag (the smaller
    // id first); later events refresh both by id. Traces on channel 35.
    void update(Event& event);

    int getState() const { return mState; }
    const vn::Reference<Touch>& getFirstTouch() const { return mFirstTouch; }
    const vn::Reference<Touch>& getSecondTouch() const { return mSecondTouch; }

private:
    int mState = FilterInactive;
    vn::Reference<Touch> mFirstTouch;
    vn::Reference<Touch> mSecondTouch;
    bool mDone = false;
};

}  // namespace akEV
