/*
 * Sends a window's fingers and wheel turns to whatever lies under them, found by a hit test and a
 * walk up the superviews. Touch routing picks the target from the first began touch and keeps it
 * in mGesture, so the choice holds until a batch in which every touch is over. Wheel turns neither
 * read nor change that state.
 */
#include "Host/akScreenTouches.h"

#include <algorithm>

#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIWindow.h"

namespace akHost {

namespace {

// Lifted, or cancelled (any phase the platform does not name).
bool over(const PlatformTouch& touch) {
    return touch.phase != PlatformTouch::kBegan && touch.phase != PlatformTouch::kMoved &&
           touch.phase != PlatformTouch::kStationary;
}

}  // namespace

bool ScreenTouches::onContent(vnPlatform::Window& window, double x, double y) {
    window.layoutIfNeeded();
    for (vnPlatform::View* v = window.hitTest(window.convertFromWindow({x, y})); v; v = v->superview())
        if (dynamic_cast<vnPlatform::GLContentView*>(v)) return true;
    return false;
}

ScreenTouches::Target ScreenTouches::wheel(vnPlatform::Window& window, double x, double y, int notches,
                                           double step) {
    window.layoutIfNeeded();
    for (vnPlatform::View* v = window.hitTest(window.convertFromWindow({x, y})); v; v = v->superview()) {
        if (dynamic_cast<vnPlatform::GLContentView*>(v)) return kContent;
        auto* list = dynamic_cast<vnPlatform::ScrollView*>(v);
        // A list that cannot scroll is passed over, so one further out may take the wheel.
        if (!list || !list->isScrollEnabled()) continue;
        const vnPlatform::Point now = list->contentOffset(), most = list->maximumOffset();
        // Positive notches lower the offset: from 100 with step 40, two notches give 20 and three
        // stop at 0. The max keeps clamp's upper bound from falling below its lower one.
        list->setContentOffset({now.x, std::clamp(now.y - step * notches, 0.0, std::max(0.0, most.y))});
        return kScreens;
    }
    return kNone;
}

ScreenTouches::Target ScreenTouches::route(vnPlatform::Window& window, const TouchBatch& batch,
                                           const ContentHandler& content) {
    if (batch.empty()) return kNone;
    if (mGesture == kNone) {
        const PlatformTouch* first = nullptr;
        for (const PlatformTouch& touch : batch)
            if (touch.phase == PlatformTouch::kBegan) {
                first = &touch;
                break;
            }
        if (!first) return kNone;
        mGesture = onContent(window, first->x, first->y) ? kContent : kScreens;
    }
    // Copied, since mGesture may be reset below before the answer is returned.
    const Target target = mGesture;
    bool allOver = true;
    for (const PlatformTouch& touch : batch) allOver = allOver && over(touch);
    if (target == kContent) {
        if (content) content(batch);
    } else {
        for (const PlatformTouch& touch : batch) {
            const vnPlatform::Point p{touch.x, touch.y};
            if (touch.phase == PlatformTouch::kBegan) {
                mIds[touch.handle] = mNextId++;
                window.touchBegan(mIds[touch.handle], p);
                continue;
            }
            const auto found = mIds.find(touch.handle);
            if (found == mIds.end()) continue;
            // Copied out because the erase below invalidates found.
            const int id = found->second;
            if (touch.phase == PlatformTouch::kMoved) {
                window.touchMoved(id, p);
            } else if (touch.phase == PlatformTouch::kEnded) {
                mIds.erase(found);
                window.touchEnded(id, p);
            } else if (touch.phase != PlatformTouch::kStationary) {
                mIds.erase(found);
                window.touchCancelled(id);
            }
        }
    }
    // Judged by this batch alone: a finger still down must appear in it, if only as stationary, or
    // the gesture ends and the finger's number is dropped.
    if (allOver) {
        mGesture = kNone;
        mIds.clear();
    }
    return target;
}

}  // namespace akHost
