#include "Host/akScreenTouches.h"

#include "Platform/UI/vnUIWindow.h"

namespace akHost {

namespace {

// Lifted, or cancelled (any phase the platform does not name).
bool over(const PlatformTouch& touch) {
    return touch.phase != PlatformTouch::kBegan && touch.phase != PlatformTouch::kMoved &&
           touch.phase != PlatformTouch::kStationary;
}

bool onContent(vnPlatform::Window& window, vnPlatform::Point p) {
    window.layoutIfNeeded();
    for (vnPlatform::View* v = window.hitTest(window.convertFromWindow(p)); v; v = v->superview())
        if (dynamic_cast<vnPlatform::GLContentView*>(v)) return true;
    return false;
}

}  // namespace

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
        mGesture = onContent(window, {first->x, first->y}) ? kContent : kScreens;
    }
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
    if (allOver) {
        mGesture = kNone;
        mIds.clear();
    }
    return target;
}

}  // namespace akHost
