/*
 * Runs the thread wrapper and its synchronisation primitives on real threads and checks what each
 * side observed. A Thread's body is either a function taking a void pointer or the connections of
 * its signal. For the signal body, the bindings write to the shared gLog through note(), and the
 * test reads it back after join(). The barrier, counter, semaphore and condition tests put the
 * other side on std::thread, so their results do not depend on Thread.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/vnThread.h"

namespace thread_test {
namespace {

using vnThread::Thread;

// Casts the characters to char one by one, so only text that fits in a char comes through
// unchanged. A null message gives an empty string.
std::string narrow(const vnUtil::Error& e) {
    std::string s;
    if (e.message)
        for (int i = 0; i < e.message->length(); ++i) s += static_cast<char>(e.message->c_str()[i]);
    return s;
}

// What the bindings of a signal-bodied thread saw.
std::mutex gLogMutex;
// Pairs the number of the binding with the thread that ran it.
std::vector<std::pair<int, pthread_t>> gLog;
void note(int n) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.emplace_back(n, pthread_self());
}
void first() { note(1); }
void second() { note(2); }
void third() { note(3); }

// The tally lives outside the object, so it can still be read once the object is gone.
struct Counted : vnThread::ReferenceCount {
    explicit Counted(std::atomic<int>& d) : deleted(d) {}
    ~Counted() override { ++deleted; }
    std::atomic<int>& deleted;
};

TEST(Thread, JoiningAStoppedThreadFailsWithoutBlocking) {
    auto nothing = [](void*) {};
    Thread unstarted(nothing, nullptr);
    Thread started(nothing, nullptr);
    vnUtil::Error e;
    started.start(e);
    ASSERT_EQ(e.code, 0);
    started.join(e);
    EXPECT_EQ(e.code, 0);
    EXPECT_FALSE(started.isRunning());
    // Never started and already joined must give the same error. e holds 0 from the good join, so
    // the first code 2 can only come from this call.
    for (Thread* t : {&unstarted, &started}) {
        t->join(e);
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(narrow(e), "cannot wait for a stopped thread");
    }
}

TEST(Thread, SignalBodyRunsOnTheNewThreadNewestFirst) {
    gLog.clear();
    Thread t;
    ASSERT_NE(t.signal(), nullptr);
    // Connected as 1, 2, 3 and expected to run as 3, 2, 1.
    for (void (*f)() : {first, second, third})
        vnRTB::connectGlobal(*t.signal(), new vnRTB::FunctionVoidGlobal(f));
    vnUtil::Error e;
    t.start(e);
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(t.signal(), nullptr);  // handed to the thread
    t.join(e);
    // join() has ended the only other writer, so gLog is read here without its mutex. The
    // assertion stops the test before a short log is indexed out of range.
    ASSERT_EQ(gLog.size(), 3u);
    const int order[] = {3, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gLog[i].first, order[i]);
        EXPECT_FALSE(pthread_equal(gLog[i].second, pthread_self()));
    }
}

TEST(Thread, DestroyingARunningThreadDoesNotWait) {
    // Declared outside the inner block because the thread goes on using them after its Thread
    // object is destroyed.
    vnThread::Semaphore go(0), done(0);
    struct Args {
        vnThread::Semaphore* go;
        vnThread::Semaphore* done;
    } args{&go, &done};
    {
        Thread t(
            [](void* p) {
                Args* a = static_cast<Args*>(p);
                a->go->wait();
                a->done->post();
            },
            &args);
        vnUtil::Error e;
        t.start(e);
        ASSERT_EQ(e.code, 0);
    }  // the thread is still waiting for go: the destructor must not join it
    // go is posted only here, so a destructor that joined would hang the test before reaching this
    // line.
    go.post();
    done.wait();
}

TEST(Thread, BarrierServesCycleAfterCycle) {
    constexpr int kParties = 3, kCycles = 200;
    vnThread::Barrier barrier(kParties);
    std::atomic<int> arrived[kCycles] = {};
    std::atomic<int> violations{0};
    auto body = [&] {
        for (int c = 0; c < kCycles; ++c) {
            ++arrived[c];
            barrier.wait();
            // Nobody leaves before all arrived. A fast thread let into the next
            // cycle before the others left this one would leave it early too.
            if (arrived[c] != kParties) ++violations;
        }
    };
    std::thread a(body), b(body);
    // The test's own thread is the third party. With a and b alone the barrier would never fill
    // and both would block.
    body();
    a.join();
    b.join();
    EXPECT_EQ(violations, 0);
}

TEST(Thread, SharedReferenceCountAndCounters) {
    std::atomic<int> deleted{0};
    vn::Reference<Counted> held(new Counted(deleted));
    auto churn = [&] {
        // held keeps one reference throughout, so the count never reaches zero here. A lost update
        // among the two million pairs would delete the object early or keep it alive after held is
        // cleared.
        for (int i = 0; i < 1000000; ++i) {
            held->retain();
            held->release();
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_EQ(deleted, 0);
    held = nullptr;
    EXPECT_EQ(deleted, 1);

    int counter = 5;
    // Both functions return the new value: 5 becomes 6, then 5 again.
    EXPECT_EQ(vnThread::atomicIncrement(&counter), 6);
    EXPECT_EQ(vnThread::atomicDecrement(&counter), 5);
}

TEST(Thread, SemaphoreWaitsForAPost) {
    vnThread::Semaphore s(0);
    std::atomic<bool> posted{false}, passed{false};
    std::thread waiter([&] {
        s.wait();
        // Stores what posted was when wait() returned; a wait that came back during the sleep
        // below would store false.
        passed = posted.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a wait that does not block
    posted = true;
    s.post();
    waiter.join();
    EXPECT_TRUE(passed);

    vnThread::Semaphore two(2);
    two.wait();
    two.wait();  // the initial count lets two through
}

TEST(Thread, ConditionWaitsUntilWokenOrPastItsTime) {
    vnThread::Condition c;
    vnThread::ScopedLock lock(c.mutex());
    lock.lock();
    c.wait({1, 0});  // an absolute time long past: returns at once
    bool ready = false;
    // The test holds the mutex here, so the thread cannot set ready or broadcast until c.wait()
    // gives it up. The wake therefore cannot fall between the check of ready and the wait.
    std::thread t([&] {
        vnThread::ScopedLock inner(c.mutex());
        inner.lock();
        ready = true;
        c.broadcast();
    });
    while (!ready) c.wait();
    lock.unlock();
    t.join();
    EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace thread_test
