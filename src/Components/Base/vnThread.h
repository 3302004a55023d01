#pragma once

// POSIX threads for the rest of the system: a thread running a function or a
// signal, a mutex with a scoped lock, a condition with a timed wait, a
// reusable barrier, counters and reference counts that are safe across
// threads, and a process-private counting semaphore.

#include <pthread.h>
#include <semaphore.h>

#include <cstdint>

#include "Base/vnError.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace vnThread {

// A plain, non-recursive mutex; referred to through a Mutex*.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex() { pthread_mutex_destroy(&mMutex); }

    void lock() { pthread_mutex_lock(&mMutex); }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    pthread_mutex_t* native() { return &mMutex; }

private:
    pthread_mutex_t mMutex = PTHREAD_MUTEX_INITIALIZER;
};

// Locks on request; unlocks at the end of the scope if still locked.
class ScopedLock {
public:
    explicit ScopedLock(Mutex*& mutex) : mMutex(&mutex) {}
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ~ScopedLock() {
        if (mUnlockOnExit && mLocked) unlock();
    }

    void lock() {
        (*mMutex)->lock();
        mLocked = true;
    }
    void unlock() {
        (*mMutex)->unlock();
        mLocked = false;
    }

private:
    Mutex** mMutex;
    bool mLocked = false;
    bool mUnlockOnExit = true;
};

// An absolute time of day; zero means no limit.
struct TimeValue {
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
};

// A condition variable with its own mutex, which waiters hold. Creation and
// destruction throw a vnUtil::Error on failure.
class Condition {
public:
    Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    ~Condition() noexcept(false);

    Mutex*& mutex() { return mMutex; }
    // The caller holds mutex(). Woken or timed out is not told: re-test the predicate.
    void wait(TimeValue until = {});
    void broadcast() { pthread_cond_broadcast(&mCondition); }
    void signal() { pthread_cond_signal(&mCondition); }

private:
    Mutex* mMutex;
    pthread_cond_t mCondition;
};

// Under one of 17 process-wide mutexes chosen by the address; return the new value.
int atomicIncrement(int* p);
int atomicDecrement(int* p);

// A reference count safe across threads; works with vn::Reference.
class ReferenceCount {
public:
    ReferenceCount() = default;
    ReferenceCount(const ReferenceCount&) : ReferenceCount() {}
    ReferenceCount& operator=(const ReferenceCount&) { return *this; }
    virtual ~ReferenceCount() = default;

    void retain() const { atomicIncrement(&mCount); }
    void release() const {
        if (atomicDecrement(&mCount) == 0) delete this;
    }

private:
    mutable int mCount = 0;
};

// parties threads meet; serves cycle after cycle, and no thread of the next
// cycle enters before the last one of this cycle has left.
class Barrier {
public:
    explicit Barrier(int parties);
    ~Barrier();
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    void wait();

    class Impl;

private:
    vn::Reference<Impl> mImpl;
};

// A counting semaphore private to the process. Creation and destruction
// throw a vnUtil::Error on failure.
class Semaphore {
public:
    explicit Semaphore(unsigned count);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    ~Semaphore() noexcept(false);

    void post();
    // Waits while the count is zero; an interrupted wait is repeated.
    void wait();

private:
    sem_t mSemaphore;
};

class ThreadImpl;

// A thread that runs a function, or the bindings of its signal (newest
// first). Started at most once. The first thread object of the process
// blocks SIGCHLD for the thread that builds it.
class Thread {
public:
    Thread(void (*function)(void*), void* argument);
    // Without a function: connect bindings to signal() before start.
    Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A running thread is detached, not waited for.
    virtual ~Thread();

    // Null once started, and for a thread built with a function.
    vnRTB::SignalVoid* signal();
    // Code 1 "pthread_create() failed: ..." when the thread cannot start.
    void start(vnUtil::Error& result);
    // Code 2 "cannot wait for a stopped thread" when not running.
    void join(vnUtil::Error& result);
    bool isRunning() const;

private:
    ThreadImpl* mImpl;
    bool mOwns = true;
};

}  // namespace vnThread
