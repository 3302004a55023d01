/*
 * Turns run-loop firings into tasks queued on the application, both for the idle pump and for
 * single timers. A firing builds a signal task, connects it to a member of the firing object
 * through that object's client, and hands it to postTask; the work itself runs when the task does.
 * The owner and its timers point at each other, so whichever goes first has to unhook itself from
 * the other.
 */
#include "Host/akTimers.h"

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Support/akTask.h"

namespace akHost {

void postTask(akUI::Application* application, akSupport::Task* task) {
    // Held before the null check, so that a freshly made task is let go on the early return too.
    vn::Reference<akSupport::Task> held(task);
    if (!application) return;
    akUI::CallInfoGuard guard(application);
    guard.enter();
    application->addTask(held);
}

void akTimerCallback::schedule(vnPlatform::RunLoop& loop, double interval) {
    if (mLoop) return;
    mLoop = &loop;
    mTimer = loop.addTimer(interval, true, [this] { fire(); });
}

void akTimerCallback::stop() {
    if (!mLoop) return;
    mLoop->removeTimer(mTimer);
    mLoop = nullptr;
    mTimer = 0;
}

akTimers::~akTimers() {
    stop();
    for (akTimer* timer : mTimers) {
        timer->stop();
        // The timer may outlive this object; with a null owner its destructor leaves the vanished
        // vector alone and a firing returns at once.
        timer->mOwner = nullptr;
    }
}

akEV::Timer* akTimers::createTimer(double seconds) { return new akTimer(*this, seconds); }

void akTimers::startIdlePump() { schedule(mLoop, 0.0); }

void akTimers::fire() {
    // The idle functions (an animation's steps) change what is shown.
    mLoop.noteWork();
    akSupport::SignalTask* task = new akSupport::SignalTask(1);
    vnRTB::connectMember(
        task->signal,
        new vnRTB::FunctionArgMember<akSupport::SignalTask&, akTimers>(this, &akTimers::onPumpTask), mClient);
    postTask(mApplication, task);
}

void akTimers::onPumpTask(akSupport::SignalTask&) { runIdleFunctions(); }

akTimer::akTimer(akTimers& owner, double seconds) : akEV::Timer(seconds), mOwner(&owner) {
    owner.mTimers.push_back(this);
    schedule(owner.getRunLoop(), seconds);
}

akTimer::~akTimer() {
    stop();
    if (mOwner) std::erase(mOwner->mTimers, this);
    mClient.disconnectAll();
}

void akTimer::fire() {
    if (!mOwner) return;
    akSupport::SignalTask* task = new akSupport::SignalTask(3);
    vnRTB::connectMember(
        task->signal,
        new vnRTB::FunctionArgMember<akSupport::SignalTask&, akTimer>(this, &akTimer::onTimerTask), mClient);
    postTask(mOwner->getApplication(), task);
}

void akTimer::onTimerTask(akSupport::SignalTask&) { timeoutSignal.send(this); }

}  // namespace akHost
