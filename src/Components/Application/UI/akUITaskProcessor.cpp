/*
 * Runs queued tasks one after another from the front of a list. addTask and insertTask both end in
 * startIfIdle, which starts processTasks unless a batch is running or the queue is still held. The
 * loop reads the list afresh after each task, so work added by a running task joins the same
 * batch.
 */
#include "Application/UI/akUITaskProcessor.h"

#include "Application/UI/akUIBuiltinTask.h"
#include "Support/akDebug.h"
#include "Support/akPerfScope.h"

namespace akUI {

namespace {
constexpr int kChannel = 14;
}

TaskProcessor::TaskProcessor() {
    vn::Reference<akSupport::Task> placeholder;
    BuiltinTask::createNoOpTask(placeholder);
    mTasks.push_back(placeholder);
    mInsertPosition = mTasks.end();
}

TaskProcessor::~TaskProcessor() {
    mTasks.clear();
    batchStartSignal.disconnectAll();
    preExecuteSignal.disconnectAll();
    postExecuteSignal.disconnectAll();
    batchEndSignal.disconnectAll();
    batchAbandonedSignal.disconnectAll();
}

void TaskProcessor::addTask(vn::Reference<akSupport::Task> task) {
    if (!task) return;
    akSupport::DebugScope scope("addTask", kChannel);
    scope.print("task add %p", static_cast<void*>(task.get()));
    mTasks.push_back(task);
    startIfIdle();
}

void TaskProcessor::insertTask(vn::Reference<akSupport::Task> task) {
    if (!task) return;
    akSupport::DebugScope scope("insertTask", kChannel);
    scope.print("task insert %p", static_cast<void*>(task.get()));
    // Inserting before a fixed position keeps the order of calls: with T running and A waiting,
    // inserting X and then Y gives T, X, Y, A. List iterators stay valid through these insertions.
    mTasks.insert(mInsertPosition, task);
    startIfIdle();
}

void TaskProcessor::startIfIdle() {
    if (!mRunning && !mHeld) processTasks();
}

void TaskProcessor::processTasks() {
    // A call from inside a task returns at once; the outer loop reaches the new work.
    if (mRunning) return;
    // Alive to the end of the batch, even if a task closes the document
    // that holds the processor.
    const vn::Reference<TaskProcessor> keep(referenceCount() > 0 ? this : nullptr);
    mHeld = false;
    mRunning = true;
    // Ends the batch however it ends.
    struct Running {
        // The guard is declared after keep and so destroyed before it, which lets it still write
        // to the processor.
        TaskProcessor& processor;
        bool failed = true;
        // Tells a throw during a task from one in a batchStartSignal listener, where the front
        // task has not begun and must stay queued.
        bool inTask = false;
        ~Running() {
            // A failed task is not run again: it would fail again and hold
            // up the queue behind it.
            if (failed && inTask && !processor.mTasks.empty()) processor.mTasks.pop_front();
            processor.mInsertPosition = processor.mTasks.end();
            processor.mRunning = false;
            if (failed) processor.batchAbandonedSignal.send();
        }
    } running{*this};

    akSupport::PerfScope perf;
    {
        akSupport::DebugScope scope("processTasks", kChannel);
        scope.print("task batch start");
        perf.switchTo(0);
        batchStartSignal.send();
    }
    while (!mTasks.empty()) {
        // This reference keeps the task alive for the whole pass, even after pop_front drops the
        // list's own.
        const vn::Reference<akSupport::Task> task = mTasks.front();
        running.inTask = true;
        mInsertPosition = std::next(mTasks.begin());
        void* const address = task.get();
        akSupport::DebugScope pre("processTasks", kChannel);
        pre.print("task pre-execute %p", address);
        perf.switchTo(1);
        preExecuteSignal.send(task);
        akSupport::DebugScope execute("processTasks", kChannel);
        execute.print("task execute %p", address);
        perf.switchTo(2);
        task->execute();
        akSupport::DebugScope post("processTasks", kChannel);
        post.print("task post execute %p", address);
        perf.switchTo(3);
        postExecuteSignal.send(task);
        mTasks.pop_front();
        running.inTask = false;
    }
    // Reached only when the queue has drained; an exception before this leaves failed set, and the
    // guard reports the batch as abandoned.
    running.failed = false;
    mInsertPosition = mTasks.end();
    akSupport::DebugScope scope("processTasks", kChannel);
    scope.print("task batch end");
    perf.switchTo(7);
    batchEndSignal.send();
}

}  // namespace akUI
