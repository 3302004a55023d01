#pragma once

// Follows the fingers of one sequence of touch events: where each began (or
// where it was when the set of fingers last changed), where it was at the
// previous event and where it is now. Lives for one gesture evaluation or
// one interaction; a new one starts afresh.

#include "Application/EV/akEVEvent.h"

namespace akEV {

class TouchHistory {
public:
    // False, and nothing changes, for an event that is not a touch event.
    bool update(const Event& event);

    int getTouchCount() const { return mCurrentTouches.size(); }
    // Every finger of the latest update has ended.
    bool isEnded() const { return mEnded; }
    // Some finger lies more than 10 pixels (Euclidean) from its start.
    bool hasMoved() const;
    // The touch's timestamp minus that of the same finger at the previous
    // update; 0 when the finger was not there.
    double getTimeDelta(const Touch& touch) const;

    const TouchMap& getStartTouches() const { return mStartTouches; }
    const TouchMap& getPreviousTouches() const { return mPreviousTouches; }
    const TouchMap& getCurrentTouches() const { return mCurrentTouches; }

private:
    TouchMap mStartTouches;
    TouchMap mPreviousTouches;
    TouchMap mCurrentTouches;
    bool mEnded = false;
};

}  // namespace akEV
