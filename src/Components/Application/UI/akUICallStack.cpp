/*
 * Puts a call information, a transaction and a reading of the animation clock around each
 * operation, and takes them back when it fails. Contexts arrive through enter, then leave or
 * abandon; queued tasks arrive through the processor's signals, a batch being one level and each
 * task a step in it. Levels nest by mDepth, and only the outermost opens or commits anything. An
 * interaction keeps its transaction open over several outermost levels, until its ending one.
 */
#include "Application/UI/akUICallStack.h"

#include "Application/ANM/akANMManager.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUITaskProcessor.h"
#include "Application/UI/akUIUndoManager.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akService.h"
#include "Support/akTask.h"
#include "Support/akTxnManager.h"
#include "Support/vnKRCache.h"

namespace akUI {

namespace {

constexpr int kChannel = 14;

void trace(const char* name, const char* text) {
    akSupport::DebugScope scope(name, kChannel);
    scope.print("%s", text);
}

using akSupport::service;

}  // namespace

// With a null initial, each outermost level gets a call information made here. A given one serves
// every level, is never announced as created or discarded, and stays the caller's to delete.
// Dispatcher and processor may each be null.
CallStack::CallStack(akSupport::CallInfo* initial, UndoManager* undoManager, TaskProcessor* processor,
                     akEV::Dispatcher* dispatcher)
    : mUndoManager(undoManager), mCallInfo(initial) {
    if (dispatcher) {
        using Client = akEV::Client&;
        vnRTB::connectMember(
            dispatcher->interactionStartedSignal,
            new vnRTB::FunctionArgMember<Client, CallStack>(this, &CallStack::onInteractionStarted), client);
        vnRTB::connectMember(
            dispatcher->interactionEndingSignal,
            new vnRTB::FunctionArgMember<Client, CallStack>(this, &CallStack::onInteractionEnding), client);
        vnRTB::connectMember(
            dispatcher->interactionEndedSignal,
            new vnRTB::FunctionArgMember<Client, CallStack>(this, &CallStack::onInteractionEnded), client);
    }
    if (!processor) return;
    using Task = vn::Reference<akSupport::Task>;
    vnRTB::connectMember(processor->batchStartSignal,
                         new vnRTB::FunctionVoidMember<CallStack>(this, &CallStack::onBatchStart), client);
    vnRTB::connectMember(processor->preExecuteSignal,
                         new vnRTB::FunctionArgMember<Task, CallStack>(this, &CallStack::onTaskPreExecute),
                         client);
    vnRTB::connectMember(processor->postExecuteSignal,
                         new vnRTB::FunctionArgMember<Task, CallStack>(this, &CallStack::onTaskPostExecute),
                         client);
    vnRTB::connectMember(processor->batchEndSignal,
                         new vnRTB::FunctionVoidMember<CallStack>(this, &CallStack::onBatchEnd), client);
    vnRTB::connectMember(processor->batchAbandonedSignal,
                         new vnRTB::FunctionVoidMember<CallStack>(this, &CallStack::abandonBatch), client);
}

CallStack::~CallStack() {
    // A call information made here and never discarded (the document goes
    // while an operation runs) is still ours.
    if (mOwnsCallInfo) delete mCallInfo;
}

// Contexts ---------------------------------------------------------------------

void CallStack::enter(const Context* context) {
    const bool nest = context->isInteraction();
    // Stays outside the try: when an enteringSignal listener throws, this level is not counted
    // yet, and abandoning would take an outer level off mDepth instead.
    enterLevel(context);
    try {
        preExecute(context->getMode(), context, nest);
        if (mDepth <= 1) {
            if (context->getOperationType() == Context::InteractionBegin)
                beginInteraction();
            else if (context->getOperationType() == Context::InteractionEnd)
                endingInteraction();
        }
    } catch (...) {
        abandonLevel();
        throw;
    }
}

void CallStack::leave(const Context* context) {
    try {
        // Must precede postExecute: it clears mInteractionActive, without which the transaction
        // would stay open after the interaction's last step.
        if (mDepth <= 1 && context->getOperationType() == Context::InteractionEnd) endInteraction();
        postExecute(context->getMode(), context);
    } catch (...) {
        abandonLevel();
        throw;
    }
    leaveLevel(context);
}

void CallStack::abandon(const Context*) { abandonLevel(); }

// Task batches -----------------------------------------------------------------

void CallStack::onBatchStart() { enterLevel(nullptr); }

void CallStack::onTaskPreExecute(vn::Reference<akSupport::Task> task) {
    const BuiltinTask* builtin = dynamic_cast<const BuiltinTask*>(task.get());
    // The null context makes preExecute move the clock for every task. Touch events and tasks that
    // are not built-in also ask for a nested user-interface transaction; other built-in kinds do
    // not.
    preExecute(task->operationType(), nullptr, !builtin || builtin->getKind() == BuiltinTask::TouchEvent);
}

void CallStack::onTaskPostExecute(vn::Reference<akSupport::Task> task) {
    postExecute(task->operationType(), nullptr);
}

void CallStack::onBatchEnd() { leaveLevel(nullptr); }

void CallStack::abandonBatch() { abandonLevel(); }

// Levels -----------------------------------------------------------------------

void CallStack::enterLevel(const Context* context) {
    enteringSignal.send(context);
    ++mDepth;
    if (mDepth <= 1 && !mCallInfo) {
        mOwnsCallInfo = true;
        mCallInfo = newCallInfo();
        try {
            callInfoCreatedSignal.send(*mCallInfo);
        } catch (...) {
            abandonLevel();
            throw;
        }
    }
}

void CallStack::leaveLevel(const Context* context) {
    if (mDepth <= 1 && mOwnsCallInfo) {
        akSupport::CallInfo* info = mCallInfo;
        // Detached before the listeners run and recycled after, so they can still read it. The
        // level still counts meanwhile: an operation a listener begins nests at depth 2 and gets
        // no call information of its own.
        mCallInfo = nullptr;
        mOwnsCallInfo = false;
        try {
            callInfoDiscardedSignal.send(*info);
        } catch (...) {
            recycle(info);
            --mDepth;
            throw;
        }
        recycle(info);
    }
    --mDepth;
    // The count is already down, so after an outermost level a listener may start a new one, which
    // can reuse the spare.
    leftSignal.send(context);
}

// Acts for an outermost context, or for each task of an outermost batch; nested work joins what is
// already open.
void CallStack::preExecute(int mode, const Context* context, bool nest) {
    if (mDepth > 1) return;
    mSilentOpen = false;
    mClockStepped = false;
    switch (mode) {
        case Context::OpenUndoable:
            // During an interaction the transaction is already open and the step joins it. The
            // flag is set before the signal, so that abandonLevel rolls back if a listener throws.
            if (!mTransactionOpen) {
                mUndoManager->startTransaction();
                mTransactionOpen = true;
                transactionStartedSignal.send(false);
            }
            break;
        case Context::OpenSilent:
            if (!mTransactionOpen) {
                mUndoManager->startUnrecordedTransaction();
                mSilentOpen = true;
                transactionStartedSignal.send(true);
            }
            break;
        case Context::CommitPending:
            if (mTransactionOpen) {
                mUndoManager->commitTransaction();
                mTransactionOpen = false;
                transactionCommittedSignal.send();
            }
            break;
        default:
            break;
    }
    // Queries and views neither move animations nor sample the clock.
    if (!context || !context->isUntransacted()) {
        if (akANM::Manager* animation = service<akANM::Manager>(mCallInfo)) {
            // Read before preUpdate so that abandonLevel can put the time back; the flag keeps a
            // failed query, which skips this, from restoring an old time.
            mClockBefore = animation->getTime();
            mClockStepped = true;
            animation->preUpdate();
            if (mTransactionOpen || mSilentOpen) animation->preExecute();
        }
    }
    if (nest) startNestedUITransaction();
    executingSignal.send(context);
}

void CallStack::postExecute(int mode, const Context* context) {
    if (mDepth > 1) return;
    // Sent while the transactions are open, so what listeners change now is committed with the
    // step.
    leavingSignal.send(context);
    commitNestedUITransaction();
    mInteractionBegun = false;
    mInteractionEnding = false;
    // Held back during an interaction. With begin, one drag step and end as three undoable
    // outermost levels, the first starts the transaction, the second joins it and the third
    // commits: three levels, one commit.
    if (mTransactionOpen && !mInteractionActive) {
        mUndoManager->commitTransaction();
        mTransactionOpen = false;
        transactionCommittedSignal.send();
    }
    // A silent step during an interaction joined the transaction still open, so there is no
    // unrecorded one to commit.
    if (mode == Context::OpenSilent && !mTransactionOpen) mUndoManager->commitUnrecordedTransaction();
    mSilentOpen = false;
    mClockStepped = false;
}

// At depth 0 this does nothing. A nested level only leaves the count: its changes sit in the
// outermost level's transaction and go back only if the failure reaches that level.
void CallStack::abandonLevel() {
    if (mDepth <= 0) return;
    if (mDepth > 1) {
        --mDepth;
        return;
    }
    // The outermost level failed. What it runs in goes back: an interaction
    // in progress is abandoned whole, since the failed step's changes sit in
    // the interaction's transaction with those of the steps before it.
    try {
        if (mTransactionOpen || mSilentOpen || mNestedUITransactionOpen) mUndoManager->abandonTransaction();
        // Stands in for endInteraction, which will not run for a dropped interaction. If it
        // already ran, the flag is false and the working set is not ended twice.
        if (mInteractionActive)
            if (vnKRCache::Manager* cache = service<vnKRCache::Manager>(mCallInfo)) cache->endWorkingSet();
        if (mClockStepped)
            if (akANM::Manager* animation = service<akANM::Manager>(mCallInfo))
                animation->restoreTime(mClockBefore);
    } catch (...) {
        // Already unwinding: the first exception is the one to report.
    }
    // Reset even when the rollback threw, so the next outermost level finds nothing marked as
    // open.
    mTransactionOpen = false;
    mSilentOpen = false;
    mNestedUITransactionOpen = false;
    mInteractionActive = false;
    mInteractionBegun = false;
    mInteractionEnding = false;
    mClockStepped = false;
    if (mOwnsCallInfo) {
        akSupport::CallInfo* info = mCallInfo;
        mCallInfo = nullptr;
        mOwnsCallInfo = false;
        try {
            callInfoDiscardedSignal.send(*info);
        } catch (...) {}
        recycle(info);
    }
    --mDepth;
}

akSupport::CallInfo* CallStack::newCallInfo() {
    if (mSpare) return mSpare.release();
    return new akSupport::CallInfo;
}

// Emptied and kept, storage and all: the next outermost level fills it
// again.
void CallStack::recycle(akSupport::CallInfo* info) {
    info->clear();
    if (mSpare)
        delete info;
    else
        mSpare.reset(info);
}

// Nested user-interface levels and interactions --------------------------------

void CallStack::startNestedUITransaction() {
    // The new transaction can only nest: without a user-interface manager, or with no transaction
    // open in it, nothing is started.
    akTXN::Manager* ui = mUndoManager ? mUndoManager->getUIManager() : nullptr;
    if (!ui || !ui->isTransactionOpen() || mInteractionBegun || mInteractionEnding) return;
    trace("startNestedUITransaction", "starting nested UI transaction");
    ui->beginTransaction();
    mNestedUITransactionOpen = true;
}

void CallStack::commitNestedUITransaction() {
    if (!mNestedUITransactionOpen) return;
    mNestedUITransactionOpen = false;
    mUndoManager->getUIManager()->commit();
    trace("commitNestedUITransaction", "commiting nested UI transaction");
}

// The working set and the transaction opened here outlive this level; the interaction's ending
// level or a failure closes them.
void CallStack::beginInteraction() {
    trace("beginInteraction", "interaction starting");
    if (vnKRCache::Manager* cache = service<vnKRCache::Manager>(mCallInfo)) cache->beginWorkingSet();
    mUndoManager->startTransaction();
    mTransactionOpen = true;
    transactionStartedSignal.send(false);
    mInteractionActive = true;
    mInteractionBegun = true;
}

// Called while entering the ending step, so its body runs after the nested transaction is
// committed, and postExecute finds none left.
void CallStack::endingInteraction() {
    trace("endingInteraction", "interaction ending");
    commitNestedUITransaction();
    mInteractionEnding = true;
}

void CallStack::endInteraction() {
    mInteractionActive = false;
    if (vnKRCache::Manager* cache = service<vnKRCache::Manager>(mCallInfo)) cache->endWorkingSet();
    trace("endInteraction", "interaction ended");
}

// Call information guard ---------------------------------------------------------

void CallInfoGuard::enter() {
    // Pushes and pops form a stack, so guards have to leave in the reverse order of entering.
    mActive = true;
    mApplication->pushCallInfo();
}

void CallInfoGuard::leave() {
    // Cleared first, so a pop that throws does not leave the guard marked as active.
    mActive = false;
    mApplication->popCallInfo();
}

}  // namespace akUI
