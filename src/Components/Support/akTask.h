#pragma once

// Tasks: reference-counted deferred work that a task processor runs first in,
// first out, each inside the kind of operation context its operation type
// names. The application core implements the processors and the tasks.

#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace akSupport {

class Task : public vn::ReferenceCount {
public:
    explicit Task(int operationType) : mOperationType(operationType) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    int operationType() const { return mOperationType; }
    // beforeRun, run, afterRun; an exception from run skips afterRun.
    void execute();

    // Sent with the task just before and just after it runs.
    vnRTB::SignalArg<Task&> beforeRun;
    vnRTB::SignalArg<Task&> afterRun;

protected:
    virtual void run() = 0;

private:
    int mOperationType;
};

// A task whose run sends its signal with itself (the host's timers post these).
class SignalTask : public Task {
public:
    explicit SignalTask(int operationType) : Task(operationType) {}

    vnRTB::SignalArg<SignalTask&> signal;

protected:
    void run() override;
};

// Runs tasks. A processor appends with addTask and puts a task right after
// the running one with insertTask; either starts processing at once when the
// queue was empty. Tasks run first in, first out, each through execute.
class TaskProcessor : public vn::ReferenceCount {
public:
    virtual void addTask(vn::Reference<Task> task) = 0;
    virtual void insertTask(vn::Reference<Task> task) = 0;
    virtual bool hasTasks() const = 0;
};

}  // namespace akSupport
