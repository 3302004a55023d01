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
    if (phase != NoPhase && (phase < 0 || phase >= PhaseCount)) {
        debugChannels().print(0, "PerfScope: phase %d ignored\n", phase);
        return;
    }
    if (mPhase != NoPhase) phaseTimers()[mPhase].stop();
    mPhase = phase;
    if (phase != NoPhase) phaseTimers()[phase].start();
}

}  // namespace akSupport
