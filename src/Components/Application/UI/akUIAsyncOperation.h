#pragma once

// Work the core runs off the main thread while the host keeps its user
// interface alive. A subclass supplies the work (run, on a thread of its
// own) and the finishing step (finish, on the main thread, yielding the
// result). The host starts the operation, hears completedSignal on the
// worker thread, moves to the main thread and there calls finalize, which
// waits for the thread and returns the result. Held by vn::Reference, and
// released only after its completion was sent.

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Resources/PropertyList/akPLST.h"

namespace akUI {

class AsyncOperation : public vn::ReferenceCount {
public:
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;
    ~AsyncOperation() override;

    // Starts the work on a new thread. Called once, on the main thread; a
    // thread that cannot start leaves the operation without completion.
    void start();
    // Waits for the worker thread, frees it and returns finish()'s result.
    // Called on the main thread after completedSignal; a second call finds
    // no thread and returns an empty item without finishing again.
    vn::Reference<akPLST::Item> finalize();

    // Sent on the worker thread once run() has returned; listeners hand
    // over to the main thread before touching anything.
    vnRTB::SignalArg<AsyncOperation*> completedSignal;

protected:
    AsyncOperation();

    // The work, on the worker thread: touches no main-thread state.
    virtual void run() = 0;
    // The finishing step, on the main thread after the worker was joined.
    virtual vn::Reference<akPLST::Item> finish() = 0;

private:
    void threadMain();

    class OperationImpl;
    // Declared first: destroying the operation disconnects it from its
    // thread's run signal after everything else has gone.
    vnRTB::Client mSubscriber;
    OperationImpl* mImpl;
    bool mOwnsImpl = true;
};

}  // namespace akUI
