/*
 * Checks that a PerfScope charges time to one global phase timer at a time. The fixture replaces
 * the stop watch clock with one that stands still until a test adds to sSeconds, so totals can be
 * compared exactly. The clock also counts its readings, which shows how often a switch asks for
 * the time.
 */
#include <gtest/gtest.h>

#include "Support/akPerfScope.h"
#include "TraceCapture.h"

namespace phase_timer_test {
namespace {

using akSupport::PerfScope;
using akSupport::phaseTimers;

// A clock the test moves by hand, so totals are exact.
std::int32_t sSeconds = 0;
int sReadings = 0;

void testClock(std::int32_t& seconds, std::int32_t& nanoseconds) {
    ++sReadings;
    seconds = sSeconds;
    nanoseconds = 0;
}

class PhaseTimers : public ::testing::Test {
protected:
    void SetUp() override {
        vnOS::StopWatch::setClock(&testClock);
        sSeconds = 1000;
        // The timers are global and would otherwise carry totals over from an earlier test.
        for (vnOS::StopWatch& w : phaseTimers()) w.reset();
    }
    // A null clock takes the test clock out again, so that later tests do not read it.
    void TearDown() override { vnOS::StopWatch::setClock(nullptr); }

    static double total(int phase) { return phaseTimers()[phase].elapsed(); }
    static bool running(int phase) { return phaseTimers()[phase].isRunning(); }
};

TEST_F(PhaseTimers, NoPhaseDoesNothing) {
    {
        PerfScope scope;
        scope.switchTo(PerfScope::NoPhase);
        sSeconds += 5;
    }
    for (int p = 0; p < PerfScope::PhaseCount; ++p) {
        EXPECT_EQ(total(p), 0) << p;
        EXPECT_FALSE(running(p)) << p;
    }
}

TEST_F(PhaseTimers, SwitchingChargesOnePhaseAtATime) {
    {
        PerfScope scope;
        scope.switchTo(2);
        sSeconds += 3;
        scope.switchTo(2);  // keeps the one run going
        sSeconds += 4;
        EXPECT_TRUE(running(2));
        scope.switchTo(3);
        EXPECT_FALSE(running(2));
        EXPECT_TRUE(running(3));
        sSeconds += 5;
        scope.switchTo(PerfScope::NoPhase);
        // No phase is active here, so these 100 seconds go to none. Phase 2 ends with 3 + 4 = 7
        // and phase 3 with 5 + 1 = 6.
        sSeconds += 100;
        scope.switchTo(3);
        sSeconds += 1;
    }
    EXPECT_FALSE(running(3));
    EXPECT_EQ(total(2), 7);
    EXPECT_EQ(total(3), 6);
    sSeconds += 50;
    EXPECT_EQ(total(3), 6);
}

TEST_F(PhaseTimers, PhasesOutOfRangeAreIgnoredWithALine) {
    const bool wasOn = akSupport::debugChannels().isEnabled(0);
    akSupport::debugChannels().channel(0)->enable(true);
    TraceCapture capture;
    PerfScope scope;
    scope.switchTo(4);
    // Each rejected number writes one line, four in total, and phase 4 keeps running.
    for (int bad : {-1, 17, 19, 1000}) scope.switchTo(bad);
    EXPECT_EQ(scope.phase(), 4);
    EXPECT_TRUE(running(4));
    EXPECT_EQ(countLines(capture.text()), 4);
    akSupport::debugChannels().channel(0)->enable(wasOn);
}

// The clock is read once per switch: the phase that ends and the one that
// starts share the reading, so no time falls between them.
TEST_F(PhaseTimers, ASwitchReadsTheClockOnce) {
    {
        PerfScope scope;
        sReadings = 0;
        scope.switchTo(1);
        EXPECT_EQ(sReadings, 1);
        sSeconds += 2;
        // Phase 1 gets 2 seconds before the loop and 1 in its last round, 3 in total. Four
        // switches make four readings, and the end of the scope makes the fifth.
        for (int phase : {5, 6, 1}) {
            scope.switchTo(phase);
            sSeconds += phase;
        }
        EXPECT_EQ(sReadings, 4);
        EXPECT_TRUE(running(1));
        EXPECT_FALSE(running(5));
        EXPECT_FALSE(running(6));
    }
    EXPECT_EQ(sReadings, 5);
    EXPECT_EQ(total(1), 3);
    EXPECT_EQ(total(5), 5);
    EXPECT_EQ(total(6), 6);
}

}  // namespace
}  // namespace phase_timer_test
