/*
 * Charges elapsed time to one phase watch at a time: switchTo moves the charge between watches,
 * and the destructor stops the one still running. The watches are shared by the scopes, so their
 * totals outlive each scope.
 */
#include "Support/akPerfScope.h"

#include "Support/akDebug.h"

namespace akSupport {

vn::vector<vnOS::StopWatch>& phaseTimers() {
    static vn::vector<vnOS::StopWatch> timers(PerfScope::PhaseCount);
    return timers;
}

PerfScope::~PerfScope() {
    if (mPhase != NoPhase) phaseTimers()[mPhase].stop();
}

void PerfScope::switchTo(int phase) {
    if (phase == mPhase) return;
    // 17 is refused as well, having no watch; the current phase keeps running.
    if (phase != NoPhase && (phase < 0 || phase >= PhaseCount)) {
        debugChannels().print(0, "PerfScope: phase %d ignored\n", phase);
        return;
    }
    vn::vector<vnOS::StopWatch>& timers = phaseTimers();
    // One clock reading serves the phase that ends and the one that starts.
    if (mPhase != NoPhase && phase != NoPhase)
        timers[mPhase].handOverTo(timers[phase]);
    else if (mPhase != NoPhase)
        timers[mPhase].stop();
    else
        timers[phase].start();
    mPhase = phase;
}

}  // namespace akSupport
