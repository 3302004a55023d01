#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Base/vnOSSystem.h"
#include "Host/akHostFactory.h"

namespace {

double gNow = 0.0;
void readClock(std::int32_t& seconds, std::int32_t& nanoseconds) {
    const double whole = std::floor(gNow);
    seconds = static_cast<std::int32_t>(whole);
    nanoseconds = static_cast<std::int32_t>(std::lround((gNow - whole) * 1e9));
}

struct HostTimers : ::testing::Test {
    void SetUp() override {
        gNow = 50.0;
        vnOS::StopWatch::setClock(&readClock);
    }
    void TearDown() override { vnOS::StopWatch::setClock(nullptr); }
};

// Deletes its timer on the first timeout, as every user does.
struct Owner {
    std::unique_ptr<akEV::Timer> timer;
    int timeouts = 0;
    vnRTB::Client client;
    explicit Owner(akEV::Timers& timers) : timer(timers.createTimer(0.3)) {
        vnRTB::connectMember(timer->timeoutSignal,
                             new vnRTB::FunctionArgMember<akEV::Timer*, Owner>(this, &Owner::onTimeout),
                             client);
    }
    void onTimeout(akEV::Timer* t) {
        EXPECT_EQ(t, timer.get());
        ++timeouts;
        timer.reset();
    }
};

}  // namespace

TEST_F(HostTimers, OneShotTimerFiresOnceAndADeletedOneNever) {
    akHost::Timers timers;
    auto owner = std::make_unique<Owner>(timers);
    auto early = std::make_unique<Owner>(timers);
    gNow = 50.2;
    EXPECT_EQ(timers.fireDue(), 0) << "not before its interval";
    early.reset();  // its owner goes first
    EXPECT_EQ(timers.liveTimers(), 1);
    gNow = 50.3;
    EXPECT_EQ(timers.fireDue(), 1);
    EXPECT_EQ(owner->timeouts, 1);
    gNow = 51.0;
    EXPECT_EQ(timers.fireDue(), 0);
    EXPECT_EQ(owner->timeouts, 1);
    EXPECT_EQ(timers.liveTimers(), 0);
}

TEST_F(HostTimers, PumpRunsFromTheFirstIdleFunctionToTheLast) {
    akHost::Timers timers;
    EXPECT_FALSE(timers.pump());
    akEV::IdleFunction* a = timers.createIdleFunction();
    akEV::IdleFunction* b = timers.createIdleFunction();
    int calls = 0;
    vnRTB::Client client;
    struct Counter {
        int* calls;
        void onIdle(akEV::IdleFunction*) { ++*calls; }
    } counter{&calls};
    vnRTB::connectMember(
        a->idleSignal, new vnRTB::FunctionArgMember<akEV::IdleFunction*, Counter>(&counter, &Counter::onIdle),
        client);
    EXPECT_TRUE(timers.pump());
    EXPECT_EQ(calls, 1);
    delete a;
    EXPECT_TRUE(timers.isPumping());
    delete b;
    EXPECT_FALSE(timers.pump());
    EXPECT_EQ(timers.startCount(), 1);
    EXPECT_EQ(timers.stopCount(), 1);
}

TEST_F(HostTimers, TimerOutlivingItsHostIsSafe) {
    auto timers = std::make_unique<akHost::Timers>();
    std::unique_ptr<akEV::Timer> timer(timers->createTimer(1.0));
    timers.reset();
    timer.reset();
}
