#include "Application/EV/akEVTimers.h"

namespace akEV {

Timer::Timer(double seconds) : mInterval(seconds) { mStopWatch.start(); }

IdleFunction* Timers::createIdleFunction() {
    IdleFunction* function = new IdleFunction;
    vnRTB::connectMember(
        function->destroyedSignal,
        new vnRTB::FunctionArgMember<IdleFunction*, Timers>(this, &Timers::onIdleFunctionDestroyed), mClient);
    // Assigned, not merged: a function deleted in its own call this cycle
    // may have left an entry at the same address.
    mIdleFunctions[function] = IdleFuncInfo{!mRunningIdleFunctions, false, false};
    startIdlePump();
    return function;
}

void Timers::onIdleFunctionDestroyed(IdleFunction* function) {
    auto it = mIdleFunctions.find(function);
    if (it == mIdleFunctions.end()) return;
    if (it->second.running) {
        it->second.deleted = true;
        return;
    }
    mIdleFunctions.erase(it);
    if (mIdleFunctions.empty()) stopIdlePump();
}

void Timers::runIdleFunctions() {
    mRunningIdleFunctions = true;
    // Entries may be erased (other functions deleted) or added (inactive)
    // while we send: step by key, never by a held iterator.
    for (auto it = mIdleFunctions.begin(); it != mIdleFunctions.end();) {
        IdleFunction* function = it->first;
        if (it->second.active && !it->second.deleted) {
            it->second.running = true;
            try {
                function->idleSignal.send(function);
            } catch (...) {
                auto self = mIdleFunctions.find(function);
                if (self != mIdleFunctions.end()) self->second.running = false;
                mRunningIdleFunctions = false;
                throw;
            }
            auto self = mIdleFunctions.find(function);
            if (self != mIdleFunctions.end()) self->second.running = false;
        }
        it = mIdleFunctions.upper_bound(function);
    }
    bool removed = false;
    for (auto it = mIdleFunctions.begin(); it != mIdleFunctions.end();) {
        it->second.active = true;
        if (it->second.deleted) {
            it = mIdleFunctions.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed && mIdleFunctions.empty()) stopIdlePump();
    mRunningIdleFunctions = false;
}

}  // namespace akEV
