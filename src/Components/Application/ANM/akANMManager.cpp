/*
 * Samples an animation clock and tells watchers when the intervals timed against it may still
 * move. preUpdate steps the clock and sends updatedSignal, on which watchers check whether their
 * intervals have expired; preExecute lets them animate, and postUpdate decides whether the idle
 * function stays. Intervals announce themselves from their constructor and destructor, and both
 * the manager and the watchers hold them by bare pointer, dropped when the interval is destroyed.
 */
#include "Application/ANM/akANMManager.h"

#include <cmath>

#include "Application/EV/akEVTimers.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akANM {

namespace {
constexpr int kChannel = 34;
}

// Manager -------------------------------------------------------------------

Manager::Manager() { mStopWatch.start(); }

Manager::~Manager() { delete mIdleFunction; }

void Manager::advanceClock() {
    mTime += mHeldBack + mStopWatch.lap();
    mHeldBack = 0.0;
}

// The time taken back is kept in mHeldBack, so getCurrentTime does not jump. Put back from 5.0 to
// 4.2, the manager holds 0.8, and a next lap of 0.1 samples 4.2 + 0.8 + 0.1 = 5.1.
void Manager::restoreTime(double time) {
    mHeldBack += mTime - time;
    mTime = time;
}

void Manager::preUpdate() {
    // Cleared before the signal goes out, so that a requestUpdate made by a listener lasts until
    // postUpdate reads it.
    mNeedsUpdate = false;
    advanceClock();
    akSupport::DebugScope scope("preUpdate", kChannel);
    if (scope.isEnabled()) scope.print("Anim time %.02f", mTime);
    updatedSignal.send();
}

// Only the clock moves here; updatedSignal is not sent, so watchers notice an expiry at the next
// preUpdate.
void Manager::onIdle(akEV::IdleFunction*) {
    advanceClock();
    akSupport::DebugScope scope("onIdle", kChannel);
    scope.print("Anim idle func at time %.02f", mTime);
}

bool Manager::preExecute() {
    akSupport::DebugScope scope("preExecute", kChannel);
    if (scope.isEnabled()) scope.print("Anim preExecute");
    preExecuteSignal.send();
    return preExecuteSignal.head != nullptr;
}

void Manager::intervalCreated(Interval* interval) {
    akSupport::DebugScope scope("intervalCreated", kChannel);
    scope.print("Anim interval created (starting %.02f for %.02f)", interval->getStartTime(),
                interval->getDuration());
    mIntervals.insert(interval);
    intervalCreatedSignal.send(interval);
    // The first interval creates the idle function and later ones find it there. After postUpdate
    // has dropped it, the next interval creates another.
    if (!mIntervals.empty() && !mIdleFunction) {
        akSupport::DebugScope nested("intervalCreated", kChannel);
        nested.print("Anim idle function created");
        akEV::Timers* timers = akSupport::CallInfo::current().get<akEV::Timers>();
        if (!timers) return;  // no pump to keep running: the clock moves with operations only
        mIdleFunction = timers->createIdleFunction();
        vnRTB::connectMember(
            mIdleFunction->idleSignal,
            new vnRTB::FunctionArgMember<akEV::IdleFunction*, Manager>(this, &Manager::onIdle), mClient);
    }
}

// Also cleans up after a failed Interval constructor: erasing an interval that was never inserted
// does nothing. The idle function stays until postUpdate finds nothing moving.
void Manager::intervalDestroyed(Interval* interval) {
    akSupport::DebugScope scope("intervalDestroyed", kChannel);
    scope.print("Anim interval destroyed");
    intervalDestroyedSignal.send(interval);
    mIntervals.erase(interval);
}

void Manager::deleteIdleFunction() {
    akEV::IdleFunction* function = mIdleFunction;
    mIdleFunction = nullptr;
    delete function;
}

bool Manager::postUpdate() {
    if (!mNeedsUpdate) {
        // One moving interval is enough. Expired ones stay in the set until destroyed but do not
        // count: started at 2.0 for 0.5 and not cyclic, an interval stops counting once the clock
        // reads 2.5.
        for (Interval* interval : mIntervals) {
            if (interval->isAnimating()) {
                mNeedsUpdate = true;
                break;
            }
        }
    }
    akSupport::DebugScope scope("postUpdate", kChannel);
    if (mNeedsUpdate) {
        scope.print("Anim postUpdate - needs update");
        return true;
    }
    if (scope.isEnabled()) scope.print("Anim postUpdate - static");
    if (mIdleFunction) {
        akSupport::DebugScope nested("postUpdate", kChannel);
        nested.print("Anim idle function deleted");
        deleteIdleFunction();
    }
    return false;
}

// Interval ------------------------------------------------------------------

Interval::Interval(Manager* manager, double duration, bool cyclic)
    : mManager(manager), mStartTime(manager->getCurrentTime()), mDuration(duration), mCyclic(cyclic) {
    try {
        mManager->intervalCreated(this);
    } catch (...) {
        // No destructor runs for us: leave nothing pointing here.
        mManager->intervalDestroyed(this);
        throw;
    }
}

Interval::~Interval() { mManager->intervalDestroyed(this); }

// AttributeWatcher ----------------------------------------------------------

AttributeWatcher::AttributeWatcher(Manager* manager) : mManager(manager) {
    // Connected from construction, recording or not, as mWatched must not keep a pointer to a
    // destroyed interval.
    vnRTB::connectMember(manager->intervalDestroyedSignal,
                         new vnRTB::FunctionArgMember<Interval*, AttributeWatcher>(
                             this, &AttributeWatcher::onIntervalDestroyed),
                         mClient);
}

AttributeWatcher::~AttributeWatcher() = default;

void AttributeWatcher::beginWatch(bool forget) {
    if (!mUpdatedHandle)
        mUpdatedHandle = vnRTB::connectMember(
            mManager->updatedSignal,
            new vnRTB::FunctionVoidMember<AttributeWatcher>(this, &AttributeWatcher::onMgrUpdated), mClient);
    if (!mPreExecuteHandle)
        mPreExecuteHandle = vnRTB::connectMember(
            mManager->preExecuteSignal,
            new vnRTB::FunctionVoidMember<AttributeWatcher>(this, &AttributeWatcher::onPreExecute), mClient);
    if (forget) mWatched.clear();
    // Replacing a live recording connection would leave it recording twice.
    if (mCreatedHandle) vnRTB::disconnect(mManager->intervalCreatedSignal, mCreatedHandle);
    mCreatedHandle = vnRTB::connectMember(
        mManager->intervalCreatedSignal,
        new vnRTB::FunctionArgMember<Interval*, AttributeWatcher>(this, &AttributeWatcher::onIntervalCreated),
        mClient);
}

// Ends the recording only: intervals already recorded still animate and report their end.
void AttributeWatcher::endWatch() {
    if (mCreatedHandle) vnRTB::disconnect(mManager->intervalCreatedSignal, mCreatedHandle);
    mCreatedHandle = nullptr;
}

// The update and preExecute connections stay, but their handlers do nothing while the record is
// empty, so no animEndSignal follows.
void AttributeWatcher::cancelWatch() {
    beginWatch(true);
    endWatch();
}

void AttributeWatcher::onIntervalCreated(Interval* interval) {
    akSupport::DebugScope scope("onIntervalCreated", kChannel);
    scope.print("Anim watcher: ival created.");
    mWatched.insert(interval);
}

void AttributeWatcher::onIntervalDestroyed(Interval* interval) {
    // Intervals this watcher never recorded arrive here too. Destroying the last watched one
    // empties the record, and then animEndSignal is not sent for it.
    auto it = mWatched.find(interval);
    if (it == mWatched.end()) return;
    akSupport::DebugScope scope("onIntervalDestroyed", kChannel);
    scope.print("Anim watcher: ival destroyed.");
    mWatched.erase(it);
}

void AttributeWatcher::onPreExecute() {
    if (!mWatched.empty()) animateSignal.send(this);
}

void AttributeWatcher::onMgrUpdated() {
    if (mWatched.empty()) return;
    // A listener may drop the owner's reference, the last one.
    vn::Reference<AttributeWatcher> self(this);
    for (Interval* interval : mWatched)
        if (interval->isAnimating()) return;
    akSupport::DebugScope scope("onMgrUpdated", kChannel);
    scope.print("Anim watcher: all %d ival's expired.", static_cast<int>(mWatched.size()));
    // Disconnected and cleared before animEndSignal, so that a listener calling beginWatch gets
    // fresh connections.
    vnRTB::disconnect(mManager->updatedSignal, mUpdatedHandle);
    vnRTB::disconnect(mManager->preExecuteSignal, mPreExecuteHandle);
    mUpdatedHandle = nullptr;
    mPreExecuteHandle = nullptr;
    mManager->requestUpdate();
    animEndSignal.send(this);
}

}  // namespace akANM
