#pragma once

// Phase timers: a coarse profiler of the main loop. One process-wide stop
// watch per phase (0 to 16) adds up the time spent in that phase; a scope
// charges its time to one phase after another, at most one at a time.

#include "Base/vnOSSystem.h"
#include "Base/vnVector.h"

namespace akSupport {

// The 17 phase watches, built on first use.
vn::vector<vnOS::StopWatch>& phaseTimers();

class PerfScope {
public:
    enum { PhaseCount = 17, NoPhase = 18 };

    PerfScope() = default;
    PerfScope(const PerfScope&) = delete;
    PerfScope& operator=(const PerfScope&) = delete;
    // Stops the running phase.
    virtual ~PerfScope();

    // Stops the running phase and starts phase (NoPhase starts none). The
    // same phase again changes nothing; a number outside 0 to 16 and 18 is
    // ignored with a line on debug channel 0.
    void switchTo(int phase);
    int phase() const { return mPhase; }

private:
    int mPhase = NoPhase;
};

}  // namespace akSupport
