#pragma once

// The core's timers on the host's run loop. Neither class calls the core's
// idle or timer code from the loop: every firing becomes a task posted to
// the application, which queues it on the current document after the work
// queued before it (and drops it without a document). The idle pump is a
// repeating loop timer of interval 0, so it fires once per pass, that
// exists exactly while an idle function is registered; each firing posts a
// task of mode 1 whose run is one pass over the idle functions. Each
// one-shot timer has a repeating loop timer of its own that posts a task
// of mode 3 until its owner destroys it. A task is connected through the
// firing object's signal client, so a timer destroyed with its task still
// queued leaves a task that calls nothing. Main thread only.

#include <vector>

#include "Application/EV/akEVTimers.h"
#include "Base/vnRTB.h"
#include "Platform/vnPlatformRunLoop.h"

namespace akSupport {
class SignalTask;
class Task;
}  // namespace akSupport
namespace akUI {
class Application;
}

namespace akHost {

// Posted as the host hands any work to the core: in an operation of its
// own, so the task runs at once when the document's queue is idle. Without
// an application (before the launch code set it) the task is dropped.
void postTask(akUI::Application* application, akSupport::Task* task);

// The receiver of one loop timer. Stopping removes the loop timer, so a
// firing already on its way in the current pass does nothing.
class akTimerCallback {
public:
    akTimerCallback() = default;
    akTimerCallback(const akTimerCallback&) = delete;
    akTimerCallback& operator=(const akTimerCallback&) = delete;
    virtual ~akTimerCallback() { stop(); }

    virtual void fire() = 0;

    bool isRunning() const { return mLoop != nullptr; }
    void stop();

protected:
    // A repeating loop timer calling fire every interval seconds; nothing
    // when one runs already.
    void schedule(vnPlatform::RunLoop& loop, double interval);

private:
    vnPlatform::RunLoop* mLoop = nullptr;
    vnPlatform::RunLoop::TimerId mTimer = 0;
};

class akTimer;

class akTimers : public akEV::Timers, public akTimerCallback {
public:
    explicit akTimers(vnPlatform::RunLoop& loop) : mLoop(loop) {}
    // Stops the pump and the timers still alive, which then fire no more,
    // then the base lets the idle functions go.
    ~akTimers() override;

    // Set by the launch code right after the application exists, before
    // any firing.
    void setApplication(akUI::Application* application) { mApplication = application; }
    akUI::Application* getApplication() const { return mApplication; }
    vnPlatform::RunLoop& getRunLoop() const { return mLoop; }

    // A new timer, already scheduled; the caller owns it.
    akEV::Timer* createTimer(double seconds) override;
    void startIdlePump() override;
    void stopIdlePump() override { stop(); }
    // The pump's firing: posts one mode-1 task.
    void fire() override;

    bool isPumping() const { return isRunning(); }

private:
    friend class akTimer;
    void onPumpTask(akSupport::SignalTask& task);

    vnPlatform::RunLoop& mLoop;
    akUI::Application* mApplication = nullptr;
    std::vector<akTimer*> mTimers;  // alive, made here
    // Declared last so it goes first: the pump tasks still queued call nothing.
    vnRTB::Client mClient;
};

class akTimer : public akEV::Timer, public akTimerCallback {
public:
    akTimer(akTimers& owner, double seconds);
    // Stops the loop timer and disconnects the tasks not run yet, then the
    // base goes.
    ~akTimer() override;

    // Posts one mode-3 task that sends the timeout.
    void fire() override;

private:
    friend class akTimers;
    void onTimerTask(akSupport::SignalTask& task);

    vnRTB::Client mClient;
    akTimers* mOwner;  // null once the owner went
};

}  // namespace akHost
