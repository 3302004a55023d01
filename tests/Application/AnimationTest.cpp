/*
 * Checks how animation intervals, the watchers that record them and their manager behave as time
 * passes, using a clock set by hand. Intervals take their start from the clock itself but their
 * values from the time the manager last sampled, so a test moves time with at(), which sets the
 * clock and then calls preUpdate(). Ends of watched intervals are signalled during that call, and
 * Owner counts them. The results of preExecute() and postUpdate() show whether something still
 * needs drawing, and the fake timers show when the idle function comes and goes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Application/ANM/akANMManager.h"
#include "ApplicationSupport.h"
#include "Support/akCallInfo.h"

namespace animation_test {
namespace {

using akANM::AttributeWatcher;
using akANM::Interval;
using akANM::Manager;

// A manager on the test clock, with the timers service in force.
struct AnimationTest : ::testing::Test {
    app_test::FakeClock clock{0.0};
    app_test::Timers timers;
    akSupport::CallInfo info;
    // Held by pointer so that its life can sit inside the provider's: made after the provider is
    // set, destroyed before it is cleared.
    std::unique_ptr<Manager> manager;

    void SetUp() override {
        info.add<akEV::Timers>(&timers);
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return info; });
        manager = std::make_unique<Manager>();
    }
    void TearDown() override {
        manager.reset();
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    }
    // An operation's start: the clock is sampled here only.
    void at(double seconds) {
        // Setting the clock alone leaves the manager on its old sample; several tests rely on that
        // difference.
        clock.set(seconds);
        manager->preUpdate();
    }
};

// Counts the watcher's signals; may drop its reference on the end.
struct Owner {
    vn::Reference<AttributeWatcher> watcher;
    int animates = 0;
    int ends = 0;
    bool dropOnEnd = false;
    // Declared last, so it is destroyed first, while the watcher member still exists.
    vnRTB::Client client;

    explicit Owner(Manager& m) : watcher(new AttributeWatcher(&m)) {
        vnRTB::connectMember(watcher->animateSignal,
                             new vnRTB::FunctionArgMember<AttributeWatcher*, Owner>(this, &Owner::onAnimate),
                             client);
        vnRTB::connectMember(watcher->animEndSignal,
                             new vnRTB::FunctionArgMember<AttributeWatcher*, Owner>(this, &Owner::onEnd),
                             client);
    }
    void onAnimate(AttributeWatcher*) { ++animates; }
    void onEnd(AttributeWatcher*) {
        ++ends;
        if (dropOnEnd) watcher = nullptr;
    }
};

TEST_F(AnimationTest, IntervalValuesOnTheSampledClock) {
    at(9.5);
    clock.set(10.0);  // the present moved on; the sample did not
    Interval rising(manager.get(), 2.0, false);
    Interval cyclic(manager.get(), 2.0, true);
    EXPECT_DOUBLE_EQ(rising.getStartTime(), 10.0) << "starts at the precise present";
    struct Case {
        double time, value, cyclicValue;
        bool animating;
    };
    // All follow from (time - 10) / 2. The rising value is held within 0 to 1, the cyclic one
    // keeps the fraction: 9.5 gives -0.25, which wraps to 0.75, and 12.5 gives 1.25, which wraps
    // to 0.25.
    const Case cases[] = {
        {9.5, 0.0, 0.75, true},  // before the start: the start value
        {11.0, 0.5, 0.5, true}, {12.0, 1.0, 0.0, false}, {12.5, 1.0, 0.25, false}, {20.0, 1.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // 9.5 is already the sampled time; calling at() for it would turn the clock back from 10.
        if (c.time != 9.5) at(c.time);
        EXPECT_DOUBLE_EQ(rising.getValue(), c.value);
        EXPECT_DOUBLE_EQ(rising.evaluate(), c.value);
        EXPECT_EQ(rising.isAnimating(), c.animating);
        EXPECT_DOUBLE_EQ(cyclic.getValue(), c.cyclicValue);
        EXPECT_TRUE(cyclic.dynamic()) << "a cyclic interval never stops";
    }
}

TEST_F(AnimationTest, ReadsBetweenSamplesAgreeAndTheIdlePumpSamples) {
    at(10.0);
    Interval rising(manager.get(), 2.0, false);
    at(11.0);
    const double first = rising.getValue();
    clock.set(11.5);
    EXPECT_EQ(rising.getValue(), first) << "one operation, one time";
    EXPECT_EQ(timers.idleFunctionCount(), 1) << "the first interval brings an idle function";
    // The idle function takes a new sample at 11.5, so the value moves on to (11.5 - 10) / 2 =
    // 0.75.
    timers.runIdleFunctions();
    EXPECT_DOUBLE_EQ(manager->getTime(), 11.5);
    EXPECT_DOUBLE_EQ(rising.getValue(), 0.75);
}

TEST_F(AnimationTest, WatcherEndsOnceThenTheIdleFunctionGoes) {
    at(10.0);
    Owner owner(*manager);
    owner.watcher->beginWatch(false);
    auto a = std::make_unique<Interval>(manager.get(), 1.0, false);
    auto b = std::make_unique<Interval>(manager.get(), 2.0, false);
    owner.watcher->endWatch();
    // Made after endWatch(), so it is not among the two recorded. It runs until 15 and keeps the
    // manager busy after the watched ones finish at 11 and 12.
    Interval unwatched(manager.get(), 5.0, false);
    EXPECT_EQ(owner.watcher->watchedCount(), 2);
    EXPECT_EQ(timers.starts, 1);

    at(11.0);
    EXPECT_TRUE(manager->preExecute());
    EXPECT_EQ(owner.animates, 1);
    EXPECT_EQ(owner.ends, 0) << "b still runs";
    // The end is signalled inside at(), before preExecute() is called, so the animate count stays
    // at 1.
    at(12.5);
    EXPECT_EQ(owner.ends, 1);
    EXPECT_FALSE(manager->preExecute()) << "the watcher let go";
    EXPECT_EQ(owner.animates, 1);
    at(13.0);
    EXPECT_EQ(owner.ends, 1) << "once";

    EXPECT_TRUE(manager->postUpdate()) << "the unwatched interval still moves";
    // All three intervals are over by 16, so only the request can make postUpdate() return true.
    // Asking twice shows that the answer does not use the request up.
    at(16.0);
    manager->requestUpdate();
    EXPECT_TRUE(manager->postUpdate()) << "the requested update";
    EXPECT_TRUE(manager->postUpdate()) << "until the next operation begins";
    at(16.5);
    // This call finds nothing left to do and takes the idle function away; the repeat at 17 must
    // not stop it a second time.
    EXPECT_FALSE(manager->postUpdate());
    EXPECT_EQ(timers.idleFunctionCount(), 0);
    EXPECT_FALSE(manager->hasIdleFunction());
    EXPECT_EQ(timers.stops, 1);
    at(17.0);
    EXPECT_FALSE(manager->postUpdate());
    EXPECT_EQ(timers.stops, 1);
}

TEST_F(AnimationTest, EndRequestsOneMoreUpdate) {
    at(10.0);
    Owner owner(*manager);
    owner.watcher->beginWatch(false);
    auto a = std::make_unique<Interval>(manager.get(), 1.0, false);
    owner.watcher->endWatch();
    at(12.0);
    EXPECT_EQ(owner.ends, 1);
    // The interval ended at 11 and no update was requested by the test, so this true comes from
    // the end itself.
    EXPECT_TRUE(manager->postUpdate()) << "the final state is drawn";
    at(12.5);
    EXPECT_FALSE(manager->postUpdate());
    EXPECT_FALSE(manager->hasIdleFunction());
    // The next interval brings a new idle function.
    Interval again(manager.get(), 1.0, false);
    EXPECT_TRUE(manager->hasIdleFunction());
    EXPECT_EQ(timers.starts, 2);
}

TEST_F(AnimationTest, IntervalDestroyedEarlyGivesNoEnd) {
    at(10.0);
    Owner owner(*manager);
    owner.watcher->beginWatch(false);
    auto a = std::make_unique<Interval>(manager.get(), 1.0, false);
    owner.watcher->endWatch();
    // Destroyed while the time is still 10, before its end at 11, so it leaves the watcher's
    // record without a signal.
    a.reset();
    EXPECT_EQ(owner.watcher->watchedCount(), 0);
    at(12.0);
    manager->preExecute();
    EXPECT_EQ(owner.ends, 0);
    EXPECT_EQ(owner.animates, 0);
}

TEST_F(AnimationTest, ForgettingAndCancelling) {
    at(10.0);
    Owner owner(*manager);
    owner.watcher->beginWatch(false);
    Interval a(manager.get(), 1.0, false);
    // The argument true drops what was recorded so far, here a; recording then goes on with b.
    owner.watcher->beginWatch(true);
    EXPECT_EQ(owner.watcher->watchedCount(), 0) << "forget empties the record";
    Interval b(manager.get(), 1.0, false);
    EXPECT_EQ(owner.watcher->watchedCount(), 1) << "recorded once, though begun twice";
    // Cancelling empties the record and also stops recording, which is why c is not counted.
    owner.watcher->cancelWatch();
    Interval c(manager.get(), 1.0, false);
    EXPECT_EQ(owner.watcher->watchedCount(), 0);
    // Past the end of a, b and c at 11, so a watch wrongly kept on one of them would signal here.
    at(12.0);
    EXPECT_EQ(owner.ends, 0);
}

TEST_F(AnimationTest, WatcherDroppedInsideItsOwnEnd) {
    at(10.0);
    Owner owner(*manager);
    // The owner gives up its reference while the watcher is still in the middle of signalling, and
    // the manager has to get through that.
    owner.dropOnEnd = true;
    owner.watcher->beginWatch(false);
    Interval a(manager.get(), 1.0, false);
    owner.watcher->endWatch();
    at(12.0);
    EXPECT_EQ(owner.ends, 1);
    EXPECT_FALSE(owner.watcher);
    at(13.0);  // nothing left connected
    EXPECT_FALSE(manager->preExecute());
}

TEST_F(AnimationTest, PreExecuteWithoutWatchers) { EXPECT_FALSE(manager->preExecute()); }

// Uses no fixture, so no timers service is set up. The constructor throws, and the zero count
// shows that the failed interval did not stay registered with the manager.
TEST(Animation, AnIntervalMadeWithNoCallInformationLeavesNothingBehind) {
    Manager manager;
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    EXPECT_ANY_THROW(Interval(&manager, 1.0, false));
    EXPECT_EQ(manager.intervalCount(), 0);
    EXPECT_FALSE(manager.postUpdate());
}

}  // namespace
}  // namespace animation_test
