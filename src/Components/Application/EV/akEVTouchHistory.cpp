/*
 * Keeps touches in small lists searched by id and builds from them each finger's start, previous
 * and current touch. An update turns the current list into the previous one, then rebuilds starts
 * and currents from the event's touch map, carrying a start over by id. The movement test and the
 * time difference only read these lists. A list holds its touches either in the inline slots or
 * all in the vector, and an empty vector is what marks the inline case.
 */
#include "Application/EV/akEVTouchHistory.h"

#include <algorithm>

namespace akEV {

// TouchList -----------------------------------------------------------------

TouchList::TouchList(const TouchList& other) { *this = other; }

TouchList& TouchList::operator=(const TouchList& other) {
    if (this == &other) return *this;
    // Copied before ours go: other may hold the last reference to one of ours.
    TouchList copy;
    for (int i = 0; i < other.mSize; ++i) copy.append(other.at(i));
    swap(copy);
    return *this;
}

const Touch* TouchList::find(int id) const {
    const vn::Reference<Touch>* touch = findReference(id);
    return touch ? touch->get() : nullptr;
}

const vn::Reference<Touch>* TouchList::findReference(int id) const {
    const vn::Reference<Touch>* touches = data();
    for (int i = 0; i < mSize; ++i)
        if (touches[i]->getId() == id) return &touches[i];
    return nullptr;
}

void TouchList::clear() {
    // Past mSize, and all of them once the touches moved out, they are null.
    if (mMore.empty())
        for (int i = 0; i < mSize; ++i) mInline[i] = nullptr;
    mMore.clear();
    mSize = 0;
}

void TouchList::append(const vn::Reference<Touch>& touch) {
    if (mMore.empty() && mSize < kInline) {
        mInline[mSize++] = touch;
        return;
    }
    // The fifth touch moves the four inline ones over first, so data() stays one contiguous array
    // in id order. The moved-from slots are null, which clear relies on.
    if (mMore.empty()) {
        mMore.reserve(2 * kInline);
        for (int i = 0; i < kInline; ++i) mMore.push_back(std::move(mInline[i]));
    }
    mMore.push_back(touch);
    ++mSize;
}

void TouchList::swap(TouchList& other) noexcept {
    // A list that uses its vector counts as 0 here: swapping 2 touches with 6 exchanges two inline
    // slots, then the vectors and the sizes.
    const int inUse = std::max(mMore.empty() ? mSize : 0, other.mMore.empty() ? other.mSize : 0);
    for (int i = 0; i < inUse && i < kInline; ++i) std::swap(mInline[i], other.mInline[i]);
    mMore.swap(other.mMore);
    std::swap(mSize, other.mSize);
}

// TouchHistory --------------------------------------------------------------

bool TouchHistory::update(const Event& event) {
    const TouchEvent* touches = event.type == kScreenTouch ? event.asTouchEvent() : nullptr;
    if (!touches) return false;
    update(*touches);
    return true;
}

void TouchHistory::update(const TouchEvent& touches) {
    // A finger came or went: the others' starts are taken afresh below.
    if (touches.touchSetChanged()) {
        mStartTouches.clear();
        mEnded = false;
    }
    mPreviousTouches.swap(mCurrentTouches);
    mCurrentTouches.clear();
    // After a change in the set of fingers this hands over an empty list, so every finger starts
    // again from its present touch.
    mOldStarts.swap(mStartTouches);
    mStartTouches.clear();
    for (const auto& entry : touches.getTouches()) {
        const vn::Reference<Touch>& t = entry.second;
        const vn::Reference<Touch>* old =
            t->getPhase() == kTouchBegan ? nullptr : mOldStarts.findReference(entry.first);
        mStartTouches.append(old ? *old : t);
        mCurrentTouches.append(t);
    }
    mOldStarts.clear();
    mEnded = touches.allEnded();
}

void TouchHistory::clear() {
    mStartTouches.clear();
    mPreviousTouches.clear();
    mCurrentTouches.clear();
    mOldStarts.clear();
    mEnded = false;
}

bool TouchHistory::hasMoved() const {
    for (int i = 0; i < mCurrentTouches.size(); ++i) {
        const Touch& current = *mCurrentTouches.at(i);
        const Touch* start = mStartTouches.find(current.getId());
        if (!start) continue;
        const Position a = current.getPosition(), b = start->getPosition();
        const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
        // Compares squares to avoid a root: an offset of 6 and 8 gives exactly 100 and does not
        // count as moved.
        if (dx * dx + dy * dy > 100.0) return true;
    }
    return false;
}

double TouchHistory::getTimeDelta(const Touch& touch) const {
    const Touch* previous = mPreviousTouches.find(touch.getId());
    return previous ? touch.getTimestamp() - previous->getTimestamp() : 0.0;
}

}  // namespace akEV
