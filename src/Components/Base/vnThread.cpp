/*
 * Wraps POSIX threads, conditions and semaphores, and builds a reusable barrier and locked
 * counters on top of them. Constructors and destructors of the wrappers report platform failures
 * by throwing vnUtil::Error, while Thread::start and Thread::join put them into the caller's
 * result. A started thread works from a heap record of its own, so it does not depend on the
 * Thread object that launched it.
 */
#include "Base/vnThread.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "Base/vnImplBase.h"

namespace vnThread {

namespace {

// The platform's text for an error code, or "unknown error".
std::string platformText(int code) {
    char buffer[256] = {};
    // This form of strerror_r returns the text and may leave buffer unused, so the returned
    // pointer is the one to read.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text && *text ? std::string(text) : std::string("unknown error");
}

// One address maps to the same mutex every time, though unrelated counters may share one.
// Neighbouring ints get different ones: 4096 % 17 is 16 and 4100 % 17 is 3.
Mutex& stripe(const void* p) {
    static Mutex stripes[17];
    return stripes[reinterpret_cast<std::uintptr_t>(p) % 17];
}

// Later threads inherit the mask of the thread that builds the first one.
void blockChildSignalOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    });
}

// What the new thread runs; it frees the record when done.
struct StartRecord {
    void (*function)(void*);
    void* argument;
    vnRTB::SignalVoid* body;
};

void* threadMain(void* p) {
    StartRecord* record = static_cast<StartRecord*>(p);
    if (record->function)
        record->function(record->argument);
    else if (record->body)
        record->body->send();
    delete record->body;
    delete record;
    return nullptr;
}

}  // namespace

// Condition ---------------------------------------------------------------------

Condition::Condition() : mMutex(new Mutex) {
    const int rc = pthread_cond_init(&mCondition, nullptr);
    if (rc != 0) {
        delete mMutex;
        throw vnUtil::Error(1, "Cannot initialize pthread condition: %s", platformText(rc).c_str());
    }
}

Condition::~Condition() noexcept(false) {
    // The mutex is freed before the throw, so a condition still in use does not leak it.
    const bool inUse = pthread_cond_destroy(&mCondition) != 0;
    delete mMutex;
    if (inUse) throw vnUtil::Error(2, "The pthread condition being destroyed is in use.");
}

// The caller must hold the mutex. A zero time waits without limit; any other is an absolute time,
// not a duration. The result does not tell a timeout from a wake-up, so callers must test their
// own state again.
void Condition::wait(TimeValue until) {
    if (until.seconds == 0 && until.microseconds == 0) {
        pthread_cond_wait(&mCondition, mMutex->native());
        return;
    }
    timespec limit;
    limit.tv_sec = until.seconds;
    limit.tv_nsec = static_cast<long>(until.microseconds) * 1000;
    pthread_cond_timedwait(&mCondition, mMutex->native(), &limit);
}

// Counters ----------------------------------------------------------------------

int atomicIncrement(int* p) {
    // Atomic only against the other counter function on the same address; a plain read of *p takes
    // no lock.
    Mutex& m = stripe(p);
    m.lock();
    const int value = ++*p;
    m.unlock();
    return value;
}

int atomicDecrement(int* p) {
    Mutex& m = stripe(p);
    m.lock();
    const int value = --*p;
    m.unlock();
    return value;
}

// Barrier -----------------------------------------------------------------------

class Barrier::Impl : public ReferenceCount {
public:
    explicit Impl(int n) : parties(n) {}
    // The last reference goes in a destructor that cannot pass the error on.
    ~Impl() override {
        try {
            delete condition;
        } catch (const vnUtil::Error&) {}
    }

    Condition* condition = new Condition;
    const int parties;
    int arrived = 0;
    bool entering = true;  // false while the threads of a completed cycle leave
};

Barrier::Barrier(int parties) : mImpl(new Impl(parties)) {}

Barrier::~Barrier() = default;

// A cycle fills and then drains: with 3 parties the third arrival closes the entrance and wakes
// the others, and the count falls 2, 1, 0 as they leave. A quick thread that comes back early
// waits until the last one has reopened the entrance, so cycles cannot mix.
void Barrier::wait() {
    // Keeps the state alive if the Barrier is destroyed while threads are leaving; declared before
    // lock, it is released after it.
    const vn::Reference<Impl> keep(mImpl);
    Impl& b = *keep;
    Condition& c = *b.condition;
    ScopedLock lock(c.mutex());
    lock.lock();
    while (!b.entering) c.wait();
    if (++b.arrived == b.parties) {
        b.entering = false;
        c.broadcast();
    } else {
        while (b.entering && b.arrived != b.parties) c.wait();
    }
    if (--b.arrived == 0) {
        b.entering = true;
        c.broadcast();
    }
}

// Semaphore ---------------------------------------------------------------------

// Unnamed: the platform refuses path names for named semaphores, and only
// privacy to the process matters.
Semaphore::Semaphore(unsigned count) {
    if (sem_init(&mSemaphore, 0, count) != 0) throw vnUtil::Error(1, "%s", platformText(errno).c_str());
}

Semaphore::~Semaphore() noexcept(false) {
    if (sem_destroy(&mSemaphore) != 0) throw vnUtil::Error(2, "%s", platformText(errno).c_str());
}

void Semaphore::post() { sem_post(&mSemaphore); }

void Semaphore::wait() {
    // A signal handler can interrupt the wait without a post, so EINTR starts it again.
    while (sem_wait(&mSemaphore) != 0 && errno == EINTR) {}
}

// Thread ------------------------------------------------------------------------

class ThreadImpl : public vn::ImplBase {
public:
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
    vnRTB::SignalVoid* body = nullptr;
    bool running = false;
    pthread_t id{};

    ~ThreadImpl() override { delete body; }
};

Thread::Thread(void (*function)(void*), void* argument) : mImpl(new ThreadImpl) {
    blockChildSignalOnce();
    mImpl->function = function;
    mImpl->argument = argument;
}

Thread::Thread() : mImpl(new ThreadImpl) {
    blockChildSignalOnce();
    mImpl->body = new vnRTB::SignalVoid;
}

Thread::~Thread() {
    // A thread that was never joined is detached, so its resources are freed when it ends.
    if (mImpl->running) pthread_detach(mImpl->id);
    if (mOwns) delete mImpl;
}

vnRTB::SignalVoid* Thread::signal() { return mImpl->body; }

// Tells whether the thread was started and not yet joined; it stays true after the function has
// returned.
bool Thread::isRunning() const { return mImpl->running; }

void Thread::start(vnUtil::Error& result) {
    result = vnUtil::Error();
    auto* record = new StartRecord{mImpl->function, mImpl->argument, mImpl->body};
    // The record owns the body from here on and signal() returns null, so receivers have to be
    // connected before start().
    mImpl->body = nullptr;
    const int rc = pthread_create(&mImpl->id, nullptr, threadMain, record);
    if (rc != 0) {
        // No thread took over the record, so it is freed here.
        delete record->body;
        delete record;
        result = vnUtil::Error(1, "pthread_create() failed: %s", platformText(rc).c_str());
        return;
    }
    mImpl->running = true;
}

void Thread::join(vnUtil::Error& result) {
    result = vnUtil::Error();
    if (!mImpl->running) {
        result = vnUtil::Error(2, "cannot wait for a stopped thread");
        return;
    }
    const int rc = pthread_join(mImpl->id, nullptr);
    // Cleared even when the join fails, so the destructor does not detach an id already given to
    // pthread_join.
    mImpl->running = false;
    if (rc != 0) result = vnUtil::Error(1, "pthread_join() failed: %s", platformText(rc).c_str());
}

}  // namespace vnThread
