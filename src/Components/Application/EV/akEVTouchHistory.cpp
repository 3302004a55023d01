#include "Application/EV/akEVTouchHistory.h"

namespace akEV {

bool TouchHistory::update(const Event& event) {
    if (event.type != kScreenTouch) return false;
    const TouchEvent& touches = static_cast<const TouchEvent&>(event);
    // A finger came or went: the others' starts are taken afresh below.
    if (touches.touchSetChanged()) {
        mStartTouches.clear();
        mEnded = false;
    }
    mPreviousTouches.swap(mCurrentTouches);
    mCurrentTouches.clear();
    TouchMap oldStarts;
    oldStarts.swap(mStartTouches);
    for (const auto& entry : touches.getTouches()) {
        const Touch& t = *entry.second;
        vn::Reference<Touch> start;
        if (t.getPhase() != kTouchBegan) {
            auto old = oldStarts.find(entry.first);
            if (old != oldStarts.end()) start = old->second;
        }
        mStartTouches.insert(entry.first, start ? start : t.clone());
        mCurrentTouches.insert(entry.first, t.clone());
    }
    mEnded = touches.allEnded();
    return true;
}

bool TouchHistory::hasMoved() const {
    for (const auto& entry : mCurrentTouches) {
        auto start = mStartTouches.find(entry.first);
        if (start == mStartTouches.end()) continue;
        const vnLinear::Point2 a = toPoint2(entry.second->getPosition());
        const vnLinear::Point2 b = toPoint2(start->second->getPosition());
        const double dx = a.x - b.x, dy = a.y - b.y;
        if (dx * dx + dy * dy > 100.0) return true;
    }
    return false;
}

double TouchHistory::getTimeDelta(const Touch& touch) const {
    auto previous = mPreviousTouches.find(touch.getId());
    if (previous == mPreviousTouches.end()) return 0.0;
    return touch.getTimestamp() - previous->second->getTimestamp();
}

}  // namespace akEV
