#pragma once

// Follows the fingers of one sequence of touch events: where each began (or
// where it was when the set of fingers last changed), where it was at the
// previous event and where it is now. Lives for one gesture evaluation or
// one interaction; a new one starts afresh.
//
// Gestures build one per judgement, several per event, so the fingers are
// kept in small lists by ascending id that need no heap for up to four
// fingers. Touches are shared with the events, not copied: a posted event
// never changes, and the history keeps its touches alive.

#include <vector>

#include "Application/EV/akEVEvent.h"

namespace akEV {

// Touches by ascending id.
class TouchList {
public:
    TouchList() = default;
    TouchList(const TouchList& other);
    TouchList& operator=(const TouchList& other);
    TouchList(TouchList&& other) noexcept { swap(other); }
    TouchList& operator=(TouchList&& other) noexcept {
        TouchList taken(static_cast<TouchList&&>(other));
        swap(taken);
        return *this;
    }

    int size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    const vn::Reference<Touch>& at(int index) const { return data()[index]; }
    // Null when no touch has the id.
    const Touch* find(int id) const;
    const vn::Reference<Touch>* findReference(int id) const;

    void clear();
    // Ids must come in ascending order.
    void append(const vn::Reference<Touch>& touch);
    void swap(TouchList& other) noexcept;

private:
    static constexpr int kInline = 4;
    vn::Reference<Touch>* data() { return mMore.empty() ? mInline : mMore.data(); }
    const vn::Reference<Touch>* data() const { return mMore.empty() ? mInline : mMore.data(); }

    vn::Reference<Touch> mInline[kInline];
    std::vector<vn::Reference<Touch>> mMore;  // every touch, once more than kInline
    int mSize = 0;
};

class TouchHistory {
public:
    // False, and nothing changes, for an event that is not a touch event.
    bool update(const Event& event);
    void update(const TouchEvent& event);
    // Back to a new history's state.
    void clear();

    int getTouchCount() const { return mCurrentTouches.size(); }
    // Every finger of the latest update has ended.
    bool isEnded() const { return mEnded; }
    // Some finger lies more than 10 pixels (Euclidean) from its start.
    bool hasMoved() const;
    // The touch's timestamp minus that of the same finger at the previous
    // update; 0 when the finger was not there.
    double getTimeDelta(const Touch& touch) const;

    const TouchList& getStartTouches() const { return mStartTouches; }
    const TouchList& getPreviousTouches() const { return mPreviousTouches; }
    const TouchList& getCurrentTouches() const { return mCurrentTouches; }

private:
    TouchList mStartTouches;
    TouchList mPreviousTouches;
    TouchList mCurrentTouches;
    TouchList mOldStarts;  // scratch of update
    bool mEnded = false;
};

}  // namespace akEV
