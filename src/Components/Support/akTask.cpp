#include "Support/akTask.h"

namespace akSupport {

void Task::execute() {
    // Held for the duration: a listener or run may drop the last reference.
    vn::Reference<Task> keep(referenceCount() > 0 ? this : nullptr);
    beforeRun.send(*this);
    run();
    afterRun.send(*this);
}

void SignalTask::run() { signal.send(*this); }

}  // namespace akSupport
