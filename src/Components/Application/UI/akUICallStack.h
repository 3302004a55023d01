#pragma once

// The operations of one open document, counted as they nest. Only the
// outermost level acts: it builds the call information that code inside
// the operation finds its services in, opens and commits the undo
// transaction its transaction mode asks for, steps the animation clock,
// and lets the document update and redraw through its signals. An
// interaction (context types 0, 1 and 2, or the tasks of a touch gesture)
// becomes one undo step whose moves are committed as nested levels of the
// user interface's transaction. Main thread only; re-entrant.

#include <cstdint>
#include <memory>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace akEV {
class Client;
class Dispatcher;
}  // namespace akEV
namespace akSupport {
class CallInfo;
class Task;
}  // namespace akSupport

namespace akUI {

class Application;
class Context;
class TaskProcessor;
class UndoManager;

class CallStack {
public:
    // initial: the call information of the document's set-up, borrowed
    // until forgetCallInfo; may be null. Listens to the task processor's
    // signals, and to the dispatcher's interactions, when given.
    CallStack(akSupport::CallInfo* initial, UndoManager* undoManager, TaskProcessor* processor,
              akEV::Dispatcher* dispatcher = nullptr);
    ~CallStack();
    CallStack(const CallStack&) = delete;
    CallStack& operator=(const CallStack&) = delete;

    // From the context.
    void enter(const Context* context);
    void leave(const Context* context);
    // From the context when an exception leaves it: the outermost level
    // closes what it opened (the transaction is rolled back, the call
    // information discarded, the animation clock put back); inner levels
    // only count down. Sends nothing that could throw.
    void abandon(const Context* context);

    // The end of the document's set-up: later levels build their own.
    void forgetCallInfo() { mCallInfo = nullptr; }

    // Around the task processor's batches and each of their tasks; a task's
    // transaction mode is its operationType(). Built-in tasks other than
    // touch events run in no nested UI level.
    void onBatchStart();
    void onTaskPreExecute(vn::Reference<akSupport::Task> task);
    void onTaskPostExecute(vn::Reference<akSupport::Task> task);
    void onBatchEnd();
    // An exception left the running batch.
    void abandonBatch();

    void startNestedUITransaction();
    void commitNestedUITransaction();
    // From the dispatcher, as an interaction starts, is ending and ended.
    void beginInteraction();
    void endingInteraction();
    void endInteraction();

    int getDepth() const { return mDepth; }
    akSupport::CallInfo* getCallInfo() const { return mCallInfo; }
    bool isTransactionOpen() const { return mTransactionOpen; }
    bool isInteractionActive() const { return mInteractionActive; }

    vnRTB::Client client;
    // An undo transaction (false) or a silent one (true) was opened.
    vnRTB::SignalArg<bool> transactionStartedSignal;
    vnRTB::SignalVoid transactionCommittedSignal;
    // Listeners fill the new call information and put it in force.
    vnRTB::SignalArg<akSupport::CallInfo&> callInfoCreatedSignal;
    vnRTB::SignalArg<akSupport::CallInfo&> callInfoDiscardedSignal;
    // Every level; null for task batches.
    vnRTB::SignalArg<const Context*> enteringSignal;
    // Around the outermost operation's body; null for tasks.
    vnRTB::SignalArg<const Context*> executingSignal;
    vnRTB::SignalArg<const Context*> leavingSignal;
    // Every level; null for task batches.
    vnRTB::SignalArg<const Context*> leftSignal;

private:
    void onInteractionStarted(akEV::Client&) { beginInteraction(); }
    void onInteractionEnding(akEV::Client&) { endingInteraction(); }
    void onInteractionEnded(akEV::Client&) { endInteraction(); }
    void enterLevel(const Context* context);
    void leaveLevel(const Context* context);
    void preExecute(int mode, const Context* context, bool nest);
    void postExecute(int mode, const Context* context);
    void abandonLevel();
    akSupport::CallInfo* newCallInfo();
    void recycle(akSupport::CallInfo* info);

    UndoManager* mUndoManager;
    akSupport::CallInfo* mCallInfo;
    bool mOwnsCallInfo = false;
    bool mTransactionOpen = false;
    bool mInteractionActive = false;
    bool mNestedUITransactionOpen = false;
    bool mInteractionBegun = false;
    bool mInteractionEnding = false;
    std::int32_t mDepth = 0;
    // A discarded call information kept for the next outermost level.
    std::unique_ptr<akSupport::CallInfo> mSpare;
    // What the running outermost step opened, for abandon: a silent
    // transaction, and the animation clock before it was stepped.
    bool mSilentOpen = false;
    bool mClockStepped = false;
    double mClockBefore = 0.0;
};

// Sets the call information in force aside while an application-level
// function hands a task to the document, so that the task's operation
// builds the document's own; brings it back on leave.
class CallInfoGuard {
public:
    explicit CallInfoGuard(Application* application) : mApplication(application) {}
    ~CallInfoGuard() {
        if (mActive) leave();
    }
    CallInfoGuard(const CallInfoGuard&) = delete;
    CallInfoGuard& operator=(const CallInfoGuard&) = delete;

    void enter();
    void leave();
    bool isActive() const { return mActive; }

private:
    Application* mApplication;
    bool mActive = false;
};

}  // namespace akUI
