#pragma once

// Time-driven work without a run loop of our own. The host implements the
// three pure operations on its run loop; this class keeps the books of the
// idle functions: registration, removal while a cycle runs, and asking the
// host to start the idle pump with the first function and stop it with the
// last. The application publishes the service in the call information and
// deletes it at shutdown. Main thread only.

#include <map>

#include "Base/vnOSSystem.h"
#include "Base/vnRTB.h"

namespace akEV {

// Called once per cycle of the idle pump while registered. Made only by
// Timers::createIdleFunction; the caller owns it and deletes it to
// unregister it.
class IdleFunction {
public:
    ~IdleFunction() { destroyedSignal.send(this); }
    IdleFunction(const IdleFunction&) = delete;
    IdleFunction& operator=(const IdleFunction&) = delete;

    vnRTB::SignalArg<IdleFunction*> destroyedSignal;
    vnRTB::SignalArg<IdleFunction*> idleSignal;

private:
    friend class Timers;
    IdleFunction() = default;
};

// A one-shot wait: the host sends timeoutSignal once the interval has
// passed (and again every interval until deleted; users delete it on the
// first). Deleting it cancels it.
class Timer {
public:
    explicit Timer(double seconds);
    virtual ~Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Seconds since construction, on the stop watch's clock.
    double getElapsed() const { return mStopWatch.elapsed(); }
    double getInterval() const { return mInterval; }

    vnRTB::SignalArg<Timer*> timeoutSignal;

private:
    vnOS::StopWatch mStopWatch;
    double mInterval;
};

class Timers {
public:
    Timers() = default;
    // Leaves idle functions still registered alive, disconnected from us.
    virtual ~Timers() = default;
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    // Registers a new idle function, first called in the next cycle when a
    // cycle is running, and asks the host to run the pump.
    IdleFunction* createIdleFunction();
    // One cycle of the pump; called by the host only.
    void runIdleFunctions();

    // Host side.
    virtual Timer* createTimer(double seconds) = 0;
    virtual void startIdlePump() = 0;
    virtual void stopIdlePump() = 0;

    int idleFunctionCount() const { return static_cast<int>(mIdleFunctions.size()); }

private:
    struct IdleFuncInfo {
        bool active = false;
        bool deleted = false;  // destroyed during its own idle call
        bool running = false;
    };

    void onIdleFunctionDestroyed(IdleFunction* function);

    // Declared first so it goes last: it disconnects us from the functions
    // still alive.
    vnRTB::Client mClient;
    std::map<IdleFunction*, IdleFuncInfo> mIdleFunctions;
    bool mRunningIdleFunctions = false;
};

}  // namespace akEV
