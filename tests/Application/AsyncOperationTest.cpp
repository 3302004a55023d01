/*
 * Checks that an AsyncOperation works on a thread of its own and returns its result on the
 * caller's. After start(), run() executes on the worker, which then sends completedSignal;
 * Listener::completed wakes the thread blocked in waitForCompletion, and finalize() calls finish()
 * there. A Listener has to be connected before start(), or it could miss the completion and wait
 * for ever.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>

#include "Application/UI/akUIAsyncOperation.h"
#include "Base/vnThread.h"

using akUI::AsyncOperation;

namespace {

// Work that records the thread it ran on and can be held at its start.
class Probe : public AsyncOperation {
public:
    // Written on the worker before the completion takes the listener's mutex, so the main thread
    // may read it once waitForCompletion has returned.
    pthread_t runThread{};
    pthread_t finishThread{};
    std::atomic<bool> ran{false};
    int finishes = 0;

protected:
    void run() override {
        runThread = pthread_self();
        ran = true;
    }
    vn::Reference<akPLST::Item> finish() override {
        ++finishes;
        finishThread = pthread_self();
        return vn::Reference<akPLST::Item>(new akPLST::Double(42.0));
    }
};

// Hears the completion on the worker thread and lets the main thread wait for it.
class Listener {
public:
    explicit Listener(AsyncOperation& operation) {
        vnRTB::connectMember(
            operation.completedSignal,
            new vnRTB::FunctionArgMember<AsyncOperation*, Listener>(this, &Listener::completed), mClient);
    }
    void waitForCompletion() {
        // The count is tested under the mutex and in a loop, so a completion that came first is
        // not missed and a spurious wake-up does no harm.
        mDone.mutex()->lock();
        while (mCount == 0) mDone.wait();
        mDone.mutex()->unlock();
    }
    int count() {
        mDone.mutex()->lock();
        const int n = mCount;
        mDone.mutex()->unlock();
        return n;
    }

    pthread_t thread{};
    AsyncOperation* sender = nullptr;
    bool runHadReturned = false;

private:
    void completed(AsyncOperation* operation) {
        mDone.mutex()->lock();
        thread = pthread_self();
        sender = operation;
        // The cast holds because the tests connect a Listener only to a Probe.
        runHadReturned = static_cast<Probe*>(operation)->ran;
        ++mCount;
        mDone.broadcast();
        mDone.mutex()->unlock();
    }

    vnRTB::Client mClient;
    vnThread::Condition mDone;
    int mCount = 0;
};

}  // namespace

TEST(AsyncOperation, RunsOffTheMainThreadAndFinalizeReturnsTheItemOnTheCaller) {
    vn::Reference<Probe> probe(new Probe);
    Listener listener(*probe);
    probe->start();
    listener.waitForCompletion();

    vn::Reference<akPLST::Item> item = probe->finalize();
    EXPECT_EQ(listener.count(), 1);
    EXPECT_EQ(listener.sender, probe.get());
    EXPECT_TRUE(listener.runHadReturned) << "the completion comes after the work";
    EXPECT_FALSE(pthread_equal(probe->runThread, pthread_self())) << "the work ran on the caller's thread";
    EXPECT_TRUE(pthread_equal(listener.thread, probe->runThread)) << "the completion is sent on the worker";
    EXPECT_TRUE(pthread_equal(probe->finishThread, pthread_self())) << "finishing belongs to the caller";
    vn::Reference<akPLST::Double> number = akPLST::asDouble(item);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->value(), 42.0);
}

// finalize() yields an item only once per start; the other calls return an empty reference and do
// not reach finish().
TEST(AsyncOperation, FinalizingTwiceOrWithoutStartFinishesNothingMore) {
    vn::Reference<Probe> probe(new Probe);
    EXPECT_FALSE(probe->finalize()) << "nothing was started";
    EXPECT_EQ(probe->finishes, 0);

    Listener listener(*probe);
    probe->start();
    listener.waitForCompletion();
    EXPECT_TRUE(probe->finalize());
    EXPECT_FALSE(probe->finalize());
    EXPECT_EQ(probe->finishes, 1);
    EXPECT_EQ(listener.count(), 1);
}

// The host may drop an operation it never finalizes: the thread that
// sent the completion is still finishing, and must be waited for and freed.
TEST(AsyncOperation, ReleasedAfterCompletionWithoutFinalizeLeavesNoThreadBehind) {
    vn::Reference<Probe> probe(new Probe);
    Listener listener(*probe);
    probe->start();
    listener.waitForCompletion();
    // Drops the test's only reference, perhaps while the worker is still returning from the
    // signal.
    probe = static_cast<Probe*>(nullptr);
    EXPECT_EQ(listener.count(), 1);
}
