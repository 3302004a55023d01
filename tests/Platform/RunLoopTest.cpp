/*
 * Pins down what one pass of the run loop does with posted blocks, timers, descriptors and work
 * held back for a frame. Most cases share a fixture whose clock stands still until the test sets
 * it, and call runOnce(0) so that a pass never waits; due times are therefore exact. What a
 * callback posts belongs to the next pass, and the return value tells of blocks and descriptors
 * but not of timers. The last two cases use a default loop with real threads, where a post must
 * wake a waiting pass and no block may be lost.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/vnPlatformRunLoop.h"

using vnPlatform::RunLoop;

namespace {

// A loop on a clock the test moves.
struct RunLoopPasses : ::testing::Test {
    double now = 100.0;
    // The lambda reads now at each call, so assigning to now moves the loop's time. Keep now
    // declared above the loop: members are initialised in that order, and the loop might ask its
    // clock while being built.
    RunLoop loop{[this] { return now; }};
};

}  // namespace

TEST_F(RunLoopPasses, AnIntervalZeroTimerFiresOncePerPass) {
    int pumps = 0, posted = 0;
    const RunLoop::TimerId pump = loop.addTimer(0.0, true, [&] {
        ++pumps;
        loop.post([&] { ++posted; });  // work for the next pass, each pass
    });
    EXPECT_FALSE(loop.hasDueWork()) << "a pump alone is not due work";
    for (int pass = 1; pass <= 5; ++pass) {
        loop.runOnce(0);
        EXPECT_EQ(pumps, pass) << "the clock never moved, yet one firing per pass";
        // A block posted in one pass runs in the following one, so the count trails by one: after
        // pass 3 the pump has fired three times and two blocks have run.
        EXPECT_EQ(posted, pass - 1);
    }
    loop.removeTimer(pump);
    // The block posted in pass 5 outlives the removed pump. It runs here, which makes the pass
    // return true and brings posted level with pumps at 5.
    EXPECT_TRUE(loop.runOnce(0));
    EXPECT_EQ(pumps, 5);
    EXPECT_EQ(posted, 5);
}

TEST_F(RunLoopPasses, ABlockPostedFromAPassRunsInTheNextPass) {
    std::vector<std::string> order;
    loop.post([&] {
        order.push_back("first");
        loop.post([&] { order.push_back("posted by first"); });
    });
    loop.addTimer(0.0, false, [&] {
        order.push_back("timer");
        loop.post([&] { order.push_back("posted by timer"); });
    });
    EXPECT_TRUE(loop.runOnce(0));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "timer"}));
    EXPECT_TRUE(loop.hasDueWork());
    EXPECT_TRUE(loop.runOnce(0));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "timer", "posted by first", "posted by timer"}));
    EXPECT_FALSE(loop.hasDueWork());
    EXPECT_FALSE(loop.runOnce(0)) << "nothing left to handle";
}

// Work put off until a frame shows its busy wheel waits, however many
// passes run, for the frame where frames are shown, and runs in the pass
// after it; where none are, it is a post like any other.
TEST_F(RunLoopPasses, WorkAfterAFrameWaitsForTheFrameWhereFramesAreShown) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "frames shown" : "no frames");
        loop.showFrames(shown);
        int ran = 0;
        loop.postAfterFrame([&] { ++ran; });
        for (int pass = 0; pass < 5; ++pass) loop.runOnce(0);
        EXPECT_EQ(ran, shown ? 0 : 1);
        // Nothing is due in either case, for different reasons: with frames shown the block is
        // held back, without them it has already run.
        EXPECT_EQ(loop.hasDueWork(), false);
        // A frame turns held work into due work. In the second round nothing is held, so the call
        // changes nothing and ran stays at 1.
        loop.frameShown();
        EXPECT_EQ(loop.hasDueWork(), shown);
        loop.runOnce(0);
        EXPECT_EQ(ran, 1);
    }
}

TEST_F(RunLoopPasses, RepeatingTimersKeepTheirBeatAndSkipWhatTheyMissed) {
    std::vector<double> fired;
    // Beats count from the time of adding, 100.0, so they fall at 100.25, 100.5, 100.75 and so on,
    // whatever time a firing really happens.
    const RunLoop::TimerId id = loop.addTimer(0.25, true, [&] { fired.push_back(now); });
    loop.runOnce(0);
    now = 100.2;
    loop.runOnce(0);
    EXPECT_TRUE(fired.empty());
    now = 100.3;  // late: fires, next at 100.5
    loop.runOnce(0);
    now = 100.5;
    loop.runOnce(0);
    now = 101.6;  // four beats missed: one firing, next at 101.75
    loop.runOnce(0);
    // The clock still reads 101.6 and the next beat is 101.75, so this pass adds no firing.
    loop.runOnce(0);
    now = 101.75;
    EXPECT_TRUE(loop.hasDueWork());
    EXPECT_FALSE(loop.runOnce(0)) << "timers are not sources";
    EXPECT_EQ(fired, (std::vector<double>{100.3, 100.5, 101.6, 101.75}));
    loop.removeTimer(id);
    now = 200.0;
    loop.runOnce(0);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(RunLoopPasses, ATimerRemovedByAnEarlierFiringOfItsPassDoesNotFire) {
    int late = 0;
    RunLoop::TimerId second = 0;
    // Both due in the same pass; the earlier one removes the later and itself.
    RunLoop::TimerId first = 0;
    // The closure holds both ids by reference: neither has its value yet when the closure is made.
    // The timers fall due at 101.0 and 102.0, so at 105.0 one pass finds both and takes the
    // earlier first.
    first = loop.addTimer(1.0, true, [&] {
        loop.removeTimer(second);
        loop.removeTimer(first);
    });
    second = loop.addTimer(2.0, false, [&] { ++late; });
    now = 105.0;
    loop.runOnce(0);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(RunLoopPasses, ADelayedPostRunsOnceWhenItsTimeComes) {
    int ran = 0;
    loop.post([&] { ++ran; }, 0.5);
    loop.runOnce(0);
    // The post is due at 100.0 + 0.5 = 100.5, so at 100.4 it must still wait.
    now = 100.4;
    loop.runOnce(0);
    EXPECT_EQ(ran, 0);
    now = 100.5;
    loop.runOnce(0);
    now = 102.0;
    loop.runOnce(0);
    EXPECT_EQ(ran, 1);
}

TEST_F(RunLoopPasses, RunOnceAnswersWhetherASourceWasHandled) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<short> seen;
    const RunLoop::SourceId id = loop.addSource(fds[0], POLLIN, [&](short events) {
        seen.push_back(events);
        char c;
        // Reading the byte empties the pipe. Left unread, it would keep the descriptor readable
        // and the next pass would call the handler again instead of returning false.
        ASSERT_EQ(read(fds[0], &c, 1), 1);
    });
    EXPECT_FALSE(loop.runOnce(0)) << "an idle descriptor";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(loop.runOnce(0));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0] & POLLIN);
    EXPECT_FALSE(loop.runOnce(0));
    loop.removeSource(id);
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    EXPECT_FALSE(loop.runOnce(0)) << "a removed source is not polled";
    EXPECT_EQ(seen.size(), 1u);
    close(fds[0]);
    close(fds[1]);
}

// What one who shows the program's state reads to know it may have changed:
// every kind of work a pass runs counts, the pumps' idle firings do not.
TEST_F(RunLoopPasses, TheWorkCountMovesForEveryKindOfWorkButAnIdlePump) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    bool pumpFound = false;
    const RunLoop::TimerId pump = loop.addTimer(0.0, true, [&] {
        // The exchange clears the flag as it reads it, so one find is noted once and the next idle
        // firing leaves the count alone.
        if (std::exchange(pumpFound, false)) loop.noteWork();
    });
    // An answer read from a descriptor that posts what it means for a later pass.
    const RunLoop::SourceId source = loop.addSource(fds[0], POLLIN, [&](short) {
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        loop.post([] {});
    });
    std::uint64_t seen = loop.workCount();
    // Each call compares with the count seen by the previous call and then stores the new one, so
    // it answers for the passes run in between. Calling it twice in a row would lose a change.
    const auto moved = [&] {
        const bool changed = loop.workCount() != seen;
        seen = loop.workCount();
        return changed;
    };
    loop.runOnce(0);
    EXPECT_FALSE(moved()) << "idle passes: the pump alone";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.runOnce(0);
    EXPECT_TRUE(moved()) << "a source's handler";
    loop.runOnce(0);
    EXPECT_TRUE(moved()) << "the block it posted";
    loop.runOnce(0);
    EXPECT_FALSE(moved());
    loop.addTimer(1.0, false, [] {});
    now += 1.0;
    loop.runOnce(0);
    EXPECT_TRUE(moved()) << "a timer that fell due";
    pumpFound = true;
    loop.runOnce(0);
    EXPECT_TRUE(moved()) << "a pump that told of what it found";
    loop.runOnce(0);
    EXPECT_FALSE(moved());
    loop.removeTimer(pump);
    loop.removeSource(source);
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoopThreads, APostFromAnotherThreadWakesAWaitingLoop) {
    RunLoop loop;
    std::atomic<bool> ran{false};
    std::thread::id where;
    // The delay gives the main thread time to enter runOnce first, so that the post meets a loop
    // that is already waiting.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.post([&] {
            where = std::this_thread::get_id();
            ran = true;
        });
    });
    const auto start = std::chrono::steady_clock::now();
    const bool handled = loop.runOnce(10.0);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    poster.join();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(ran);
    EXPECT_EQ(where, std::this_thread::get_id()) << "blocks run on the loop's thread";
    EXPECT_LT(waited, 9.0) << "woken by the post, not by the timeout";
}

TEST(RunLoopThreads, ManyThreadsPostEveryBlockOnce) {
    RunLoop loop;
    constexpr int kThreads = 4, kEach = 2000;
    // No lock is needed, since the posting threads merely queue the blocks that add to it.
    int sum = 0;  // loop thread only
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) loop.post([&sum, t] { sum += t + 1; });
        });
    int expected = 0;
    // Thread t adds t + 1 per block, so the total is (1 + 2 + 3 + 4) * 2000 = 20000, and a lost
    // block keeps the sum short.
    for (int t = 0; t < kThreads; ++t) expected += (t + 1) * kEach;
    while (sum < expected) loop.runOnce(5.0);
    for (std::thread& p : posters) p.join();
    // With all posters joined, one more pass runs whatever is still queued; a block delivered
    // twice would push the sum past the expected total.
    loop.runOnce(0);
    EXPECT_EQ(sum, expected);
}
