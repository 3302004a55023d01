#pragma once

// The task queue of one open document. Tasks run first in, first out, in
// batches: adding to an idle queue runs the whole batch, everything the
// tasks add meanwhile included, before the add returns. Signals bracket
// every batch and every task; the document's call stack listens to them
// and gives each task its operation. A task's operationType() is its
// transaction mode and never a priority. Main thread only.

#include <list>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Support/akTask.h"

namespace akUI {

class TaskProcessor : public akSupport::TaskProcessor {
public:
    // Queues a placeholder task (a built-in no-op): tasks posted before the
    // first processTasks only queue, and that call runs them after it.
    TaskProcessor();
    // Releases every queued task unrun; sends nothing.
    ~TaskProcessor() override;

    // At the back of the queue.
    void addTask(vn::Reference<akSupport::Task> task) override;
    // Right after the running task, behind those it inserted before; at the
    // back outside a batch.
    void insertTask(vn::Reference<akSupport::Task> task) override;
    // True while a batch runs: the running task stays queued until done.
    bool hasTasks() const override { return !mTasks.empty(); }
    bool isRunning() const { return mRunning; }

    // Runs batches until the queue is empty. A task or listener that throws
    // ends the batch: the failed task leaves the queue, the others stay and
    // run with the next batch, which the next add or insert starts.
    void processTasks();

    vnRTB::SignalVoid batchStartSignal;
    vnRTB::SignalArg<vn::Reference<akSupport::Task>> preExecuteSignal;
    vnRTB::SignalArg<vn::Reference<akSupport::Task>> postExecuteSignal;
    vnRTB::SignalVoid batchEndSignal;
    // A task or listener threw and ended the batch (sent while the
    // exception passes; listeners must not throw).
    vnRTB::SignalVoid batchAbandonedSignal;

private:
    void startIfIdle();

    std::list<vn::Reference<akSupport::Task>> mTasks;
    std::list<vn::Reference<akSupport::Task>>::iterator mInsertPosition;
    bool mRunning = false;
    // Until the first processTasks (the end of the document's set-up).
    bool mHeld = true;
};

}  // namespace akUI
