/*
 * Drives the host's timers and idle functions with a clock that moves only when a test sets it, so
 * firing depends on run loop passes and not on real time. A pass that finds a timer due posts a
 * task to the document, and the task calls the timeout or idle signal. The fixture records the
 * operation type of each task as it starts, which shows what ran and in which order. Further tests
 * destroy timers from within their own signal, with a task still queued, or after the object that
 * made them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUITaskProcessor.h"
#include "Host/akHostSession.h"
#include "Host/akTimers.h"
#include "Support/akTask.h"

namespace host_timers_test {
namespace {

// A session whose run loop reads a clock the test moves, and the modes of
// the tasks its document runs.
struct HostTimers : ::testing::Test {
    // Declared before session, whose clock reads it through this.
    double now = 10.0;
    akHost::Session session{nullptr, [this] { return now; }};
    std::vector<int> modes;
    vnRTB::Client client;

    void SetUp() override {
        // The type is noted before the task's body runs, so a task that causes others comes ahead
        // of them in modes. Tasks run before this connection are not recorded.
        vnRTB::connectMember(session.application().getCurrentDocument()->getTaskProcessor()->preExecuteSignal,
                             new vnRTB::FunctionArgMember<vn::Reference<akSupport::Task>, HostTimers>(
                                 this, &HostTimers::onTask),
                             client);
    }
    void onTask(vn::Reference<akSupport::Task> task) { modes.push_back(task->operationType()); }
    vnPlatform::RunLoop& loop() { return session.runLoop(); }
};

// Work handed to the document as the host hands it any.
class BodyTask : public akSupport::Task {
public:
    // The 4 is what operationType() reports, which tells these tasks in modes from the idle ones
    // (1) and the timer ones (3).
    explicit BodyTask(std::function<void()> body) : akSupport::Task(4), mBody(std::move(body)) {}

protected:
    void run() override { mBody(); }

private:
    std::function<void()> mBody;
};

void post(akUI::Application& application, std::function<void()> body) {
    // addTask is called inside an entered call. The body, and what it queued, have run by the time
    // post returns, so callers may let it capture their locals by reference.
    akUI::CallInfoGuard guard(&application);
    guard.enter();
    application.addTask(vn::Reference<akSupport::Task>(new BodyTask(std::move(body))));
}

// Counts the timeouts of its timer, and deletes it on the first when asked.
struct Owner {
    std::unique_ptr<akEV::Timer> timer;
    int timeouts = 0;
    int* alsoCount = nullptr;  // outlives the owner
    bool deleteOnTimeout = false;
    vnRTB::Client client;
    // createTimer hands over a raw pointer that the owner must delete, here through timer.
    Owner(akEV::Timers& timers, double seconds) : timer(timers.createTimer(seconds)) {
        vnRTB::connectMember(timer->timeoutSignal,
                             new vnRTB::FunctionArgMember<akEV::Timer*, Owner>(this, &Owner::onTimeout),
                             client);
    }
    void onTimeout(akEV::Timer*) {
        ++timeouts;
        if (alsoCount) ++*alsoCount;
        // Comes last because it destroys the timer whose signal is making this call; nothing here
        // touches the timer afterwards.
        if (deleteOnTimeout) timer.reset();
    }
};

struct IdleCounter {
    int calls = 0;
    void onIdle(akEV::IdleFunction*) { ++calls; }
};

TEST_F(HostTimers, ThePumpRunsFromTheFirstIdleFunctionToTheLastOnePassPerFiring) {
    akHost::akTimers& timers = session.timers();
    // The session may keep loop timers of its own, so the counts are compared with this one.
    const int before = loop().timerCount();
    EXPECT_FALSE(timers.isPumping());
    std::unique_ptr<akEV::IdleFunction> a(timers.createIdleFunction());
    std::unique_ptr<akEV::IdleFunction> b(timers.createIdleFunction());
    timers.startIdlePump();  // once more: still one loop timer
    EXPECT_TRUE(timers.isPumping());
    EXPECT_EQ(loop().timerCount(), before + 1);
    IdleCounter counter;
    vnRTB::Client idleClient;
    vnRTB::connectMember(
        a->idleSignal,
        new vnRTB::FunctionArgMember<akEV::IdleFunction*, IdleCounter>(&counter, &IdleCounter::onIdle),
        idleClient);
    modes.clear();
    for (int pass = 1; pass <= 3; ++pass) {
        loop().runOnce(0);
        EXPECT_EQ(counter.calls, pass) << "the clock never moved: one idle pass per loop pass";
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 1, 1}));
    // One idle function is left, so the pump has to go on; only removing the second stops it.
    a.reset();
    EXPECT_TRUE(timers.isPumping());
    b.reset();
    EXPECT_FALSE(timers.isPumping());
    EXPECT_EQ(loop().timerCount(), before);
    modes.clear();
    loop().runOnce(0);
    EXPECT_TRUE(modes.empty());
}

TEST_F(HostTimers, ATimerPostsModeThreeTasksEveryIntervalUntilDestroyed) {
    Owner owner(session.timers(), 0.25);
    modes.clear();
    // The timer was made at 10.0 and is due at 10.25, so a pass at 10.2 is too early. Quarters are
    // exact in binary, so the pass at 10.25 meets the deadline without rounding.
    now = 10.2;
    loop().runOnce(0);
    EXPECT_EQ(owner.timeouts, 0);
    now = 10.25;
    loop().runOnce(0);
    EXPECT_EQ(owner.timeouts, 1);
    now = 10.5;
    loop().runOnce(0);
    EXPECT_EQ(owner.timeouts, 2) << "it repeats until its owner destroys it";
    EXPECT_EQ(modes, (std::vector<int>{3, 3}));
    owner.deleteOnTimeout = true;
    now = 10.75;
    loop().runOnce(0);
    EXPECT_EQ(owner.timeouts, 3);
    EXPECT_EQ(owner.timer, nullptr);
    // Far past any further deadline: a timer still in the loop would fire on this pass.
    now = 20.0;
    loop().runOnce(0);
    EXPECT_EQ(owner.timeouts, 3);
}

TEST_F(HostTimers, ATimerDestroyedWithItsTaskQueuedCallsNothing) {
    auto owner = std::make_unique<Owner>(session.timers(), 0.25);
    int timeouts = 0;
    // The count has to live outside the owner, which is gone when it is checked.
    owner->alsoCount = &timeouts;
    modes.clear();
    // Inside a running task: the timer's task queues behind it, and the
    // timer goes before it runs.
    post(session.application(), [&] {
        now = 10.25;
        loop().runOnce(0);
        owner.reset();
    });
    EXPECT_EQ(modes, (std::vector<int>{4, 3})) << "the timer's task still ran";
    EXPECT_EQ(timeouts, 0) << "and called nothing";
}

TEST(HostTimersAlone, ATimerOutlivingItsTimersFiresNoMore) {
    double now = 0.0;
    vnPlatform::RunLoop loop([&] { return now; });
    auto timers = std::make_unique<akHost::akTimers>(loop);
    std::unique_ptr<akEV::Timer> timer(timers->createTimer(0.25));
    std::unique_ptr<akEV::IdleFunction> idle(timers->createIdleFunction());
    // One loop timer for the timer and one for the idle pump.
    EXPECT_EQ(loop.timerCount(), 2);
    timers.reset();
    EXPECT_EQ(loop.timerCount(), 0) << "the pump and the timer left the loop";
    now = 1.0;
    loop.runOnce(0);
    // The timer and the idle function go after the object that made them, so their destructors run
    // with it already destroyed.
    timer.reset();
    idle.reset();
}

}  // namespace
}  // namespace host_timers_test
