#pragma once

// The animation clock of one open document, and the timed values built on
// it. The clock is the wall clock sampled at well-defined moments: when an
// outermost operation begins (preUpdate, from the call stack) and at every
// call of the manager's idle function, which keeps the host's idle pump
// running while an interval may still move. Intervals are evaluated against
// the sampled time, so every read inside one operation agrees. Owners of
// animations hand their intervals to an AttributeWatcher, which tells them
// when to animate and when everything has expired. Main thread only.

#include <cmath>
#include <memory>
#include <set>

#include "Base/vnOSSystem.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Support/akAttribute.h"

namespace akEV {
class IdleFunction;
}

namespace akANM {

class Interval;

class Manager {
public:
    Manager();
    // Deletes the idle function, if any. Intervals must be gone first.
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The sampled clock, constant between samples.
    double getTime() const { return mTime; }
    // The precise present; new intervals start here.
    double getCurrentTime() const { return mTime + mHeldBack + mStopWatch.elapsed(); }
    // Puts the sampled clock back to an earlier sample (an operation that
    // stepped it failed); the time in between joins the next sample.
    void restoreTime(double time);

    // The next postUpdate reports motion once more.
    void requestUpdate() { mNeedsUpdate = true; }
    // Samples the clock and sends updatedSignal.
    void preUpdate();
    // Sends preExecuteSignal; true when anyone still listens.
    bool preExecute();
    // True while something may move; when nothing can, drops the idle
    // function so that the pump stops.
    bool postUpdate();

    // From the interval's constructor and destructor only.
    void intervalCreated(Interval* interval);
    void intervalDestroyed(Interval* interval);

    bool hasIdleFunction() const { return mIdleFunction != nullptr; }
    int intervalCount() const { return static_cast<int>(mIntervals.size()); }

    vnRTB::SignalVoid updatedSignal;
    vnRTB::SignalVoid preExecuteSignal;
    vnRTB::SignalArg<Interval*> intervalCreatedSignal;
    vnRTB::SignalArg<Interval*> intervalDestroyedSignal;

private:
    void advanceClock();
    void onIdle(akEV::IdleFunction* function);
    void deleteIdleFunction();

    vnRTB::Client mClient;
    double mTime = 0.0;
    double mHeldBack = 0.0;  // taken back by restoreTime, not yet sampled again
    akEV::IdleFunction* mIdleFunction = nullptr;
    vnOS::StopWatch mStopWatch;
    std::set<Interval*> mIntervals;
    bool mNeedsUpdate = false;
};

// Rises from 0 to 1 over duration seconds of the manager's clock, from the
// manager's present at construction; a cyclic one repeats forever.
class Interval : public akSupport::Attribute<double> {
public:
    Interval(Manager* manager, double duration, bool cyclic);
    ~Interval() override;
    Interval(const Interval&) = delete;
    Interval& operator=(const Interval&) = delete;

    bool isAnimating() const;
    double getValue() const;
    bool dynamic() const override { return isAnimating(); }
    double evaluate() const override { return getValue(); }

    double getStartTime() const { return mStartTime; }
    double getDuration() const { return mDuration; }
    bool isCyclic() const { return mCyclic; }

private:
    Manager* mManager;
    double mStartTime;
    double mDuration;
    bool mReversed = false;
    bool mCyclic;
};

// Watches the intervals created between beginWatch and endWatch: sends
// animateSignal at every preExecute while it watches any, and animEndSignal
// once when all have expired. Owners hold it by vn::Reference.
class AttributeWatcher : public vn::ReferenceCount {
public:
    explicit AttributeWatcher(Manager* manager);
    ~AttributeWatcher() override;

    // Records the intervals created from now on; forget empties the record.
    void beginWatch(bool forget);
    void endWatch();
    // Forgets every interval and stops recording.
    void cancelWatch();

    int watchedCount() const { return static_cast<int>(mWatched.size()); }

    vnRTB::SignalArg<AttributeWatcher*> animateSignal;
    vnRTB::SignalArg<AttributeWatcher*> animEndSignal;

private:
    void onIntervalCreated(Interval* interval);
    void onIntervalDestroyed(Interval* interval);
    void onPreExecute();
    void onMgrUpdated();

    // Declared before the handles and the set: destroyed last, so every
    // connection ends before they go.
    vnRTB::Client mClient;
    Manager* mManager;
    std::set<Interval*> mWatched;
    vnRTB::Connection* mUpdatedHandle = nullptr;
    vnRTB::Connection* mPreExecuteHandle = nullptr;
    vnRTB::Connection* mCreatedHandle = nullptr;
};

// Read for every interval on every frame: inline.
inline bool Interval::isAnimating() const { return mCyclic || mStartTime + mDuration > mManager->getTime(); }

inline double Interval::getValue() const {
    const double t = mManager->getTime();
    double f;
    if (mDuration <= 0.0) {
        // No rise: the start value before the start, the end value from then
        // on, cyclic or not.
        f = t < mStartTime ? 0.0 : 1.0;
    } else if (!mCyclic) {
        if (mStartTime > t)
            f = 0.0;
        else if (mStartTime + mDuration < t)
            f = 1.0;
        else
            f = (t - mStartTime) / mDuration;
    } else {
        f = std::fmod(t - mStartTime, mDuration) / mDuration;
        if (f < 0.0) f += 1.0;
    }
    // From 0 up to 1, or from 1 down to 0 when reversed.
    return mReversed ? 1.0 - f : f;
}

}  // namespace akANM
