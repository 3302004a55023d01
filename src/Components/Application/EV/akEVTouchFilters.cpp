#include "Application/EV/akEVTouchFilters.h"

#include "Application/EV/akEVEvent.h"
#include "Support/akDebug.h"

namespace akEV {

namespace {

constexpr int kChannel = 35;

void trace(const char* text) {
    akSupport::DebugScope scope("event", kChannel);
    scope.print("%s", text);
}

// Refreshes held by its id from event; false when the finger is missing
// (it has gone: the platform reports every finger until it ends).
bool refresh(vn::Reference<Touch>& held, const TouchEvent& event) {
    vn::Reference<Touch> now = event.getTouch(held->getId());
    if (!now) return false;
    held = now;
    return true;
}

// Settles an ended drag as done (traced with doneText when given); the
// touch event to follow, or null when the filter is done or it is not one.
const TouchEvent* nextTouches(int& state, bool& done, const Event& event, const char* doneText) {
    if (state == FilterEnded) {
        if (doneText) trace(doneText);
        state = FilterInactive;
        done = true;
    }
    if (done) return nullptr;
    state = FilterInactive;
    if (event.getType() != kScreenTouch) return nullptr;
    return static_cast<const TouchEvent*>(&event);
}

}  // namespace

void DragTouchFilter::reset() {
    mState = FilterInactive;
    mTouch = nullptr;
    mDone = false;
}

void DragTouchFilter::update(Event& event) {
    const TouchEvent* next = nextTouches(mState, mDone, event, nullptr);
    if (!next) return;
    const TouchEvent& touches = *next;
    if (!mTouch) {
        if (touches.getTouches().size() != 1) return;
        mTouch = touches.getFirstTouch();
        mState = FilterStarted;
        return;
    }
    const bool present = refresh(mTouch, touches);
    mState = present && !mTouch->isEnded() ? FilterContinuing : FilterEnded;
}

void DblDragTouchFilter::reset() {
    mState = FilterInactive;
    mFirstTouch = nullptr;
    mSecondTouch = nullptr;
    mDone = false;
}

void DblDragTouchFilter::update(Event& event) {
    const TouchEvent* next = nextTouches(mState, mDone, event, "DblDragTouchFilter Done");
    if (!next) return;
    const TouchEvent& touches = *next;
    if (!mFirstTouch) {
        if (touches.getTouches().size() != 2) {
            trace("DblDragTouchFilter Invalid");
            return;
        }
        // The map visits ids in ascending order.
        auto it = touches.getTouches().begin();
        mFirstTouch = it->second;
        ++it;
        mSecondTouch = it->second;
        mState = FilterStarted;
        trace("DblDragTouchFilter Started");
        return;
    }
    const bool first = refresh(mFirstTouch, touches);
    const bool second = refresh(mSecondTouch, touches);
    if (first && second && !mFirstTouch->isEnded() && !mSecondTouch->isEnded()) {
        mState = FilterContinuing;
        return;
    }
    mState = FilterEnded;
    trace("DblDragTouchFilter Ended");
}

}  // namespace akEV
