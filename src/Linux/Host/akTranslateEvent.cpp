/*
 * Turns each batch of platform fingers into one touch event for the core and posts it as a task.
 * The map of touches carries a finger's identifier from batch to batch; a finger missing from a
 * batch leaves the map without an ended touch being made for it. A batch equal to the last event
 * stops before posting, and once all touches have ended the map and the counter start afresh.
 */
#include "Host/akTranslateEvent.h"

#include <set>

#include "Application/EV/akEVEvent.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Host/akTimers.h"
#include "Support/akTask.h"

namespace akHost {

namespace {

int corePhase(int phase) {
    switch (phase) {
        case PlatformTouch::kBegan:
            return akEV::kTouchBegan;
        case PlatformTouch::kMoved:
            return akEV::kTouchMoved;
        case PlatformTouch::kStationary:
            return akEV::kTouchStationary;
        case PlatformTouch::kEnded:
            return akEV::kTouchEnded;
        default:
            return akEV::kTouchCancelled;
    }
}

}  // namespace

akTranslateEvent::akTranslateEvent(akUI::Application* application, ViewHeight viewHeight)
    : mApplication(application), mViewHeight(std::move(viewHeight)) {}

akTranslateEvent::~akTranslateEvent() {
    mLast = nullptr;
    mTouches.clear();
}

vn::Reference<akEV::Touch> akTranslateEvent::makeTouch(const PlatformTouch& touch, int id,
                                                       double height) const {
    // Truncated, as the platform's points become the core's whole pixels.
    const akEV::Position position{static_cast<int>(touch.x), static_cast<int>(height - touch.y)};
    const akEV::Position previous{static_cast<int>(touch.prevX), static_cast<int>(height - touch.prevY)};
    return vn::Reference<akEV::Touch>(
        new akEV::Touch(id, position, previous, touch.tapCount, corePhase(touch.phase), touch.timestamp));
}

void akTranslateEvent::translate(const TouchBatch& batch) {
    // Without a height function the flip only negates: a y of 10 comes out as -10.
    const double height = mViewHeight ? mViewHeight() : 0.0;
    // The batch's fingers in handle order, each once.
    std::map<std::uintptr_t, const PlatformTouch*> fingers;
    for (const PlatformTouch& touch : batch) fingers.emplace(touch.handle, &touch);

    for (const auto& [handle, touch] : fingers) {
        auto known = mTouches.find(handle);
        if (known != mTouches.end()) {
            // The finger keeps its identifier but gets a new touch, so one still held by an
            // earlier event is not altered.
            known->second = makeTouch(*touch, known->second->getId(), height);
        } else {
            mTouches.emplace(handle, makeTouch(*touch, mNextId++, height));
        }
    }
    akEV::TouchMap byId;
    for (auto it = mTouches.begin(); it != mTouches.end();) {
        if (!fingers.count(it->first)) {
            it = mTouches.erase(it);
            continue;
        }
        byId[it->second->getId()] = it->second;
        ++it;
    }
    vn::Reference<akEV::TouchEvent> event(new akEV::TouchEvent(byId));
    // A batch equal to the last posted changes nothing for the core.
    if (mLast && event->equals(*mLast)) return;
    // The event itself goes into the task, so a separate copy is kept for the next comparison.
    mLast = new akEV::TouchEvent(*event);
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createTouchEventTask(task, event.get());
    if (mApplication) postTask(mApplication, task.get());
    if (event->allEnded()) {
        mNextId = 0;
        mTouches.clear();
    }
}

}  // namespace akHost
