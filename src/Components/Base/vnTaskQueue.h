// The threaded task queue: the scheduling thread walks task trees depth first and hands bodies to the
// workers of the recorded pool, which it borrows between start and finish.
#pragma once

#include <cstdint>

#include "Base/vnThreadedAlg.h"

namespace vnThread {

class QueueImpl;

class TaskQueue final : public vnUtil::ThreadedTaskQueue {
public:
    // Takes the recorded vnThread::Pool, if any; without one, trees run on the calling thread.
    TaskQueue();
    ~TaskQueue() override;

    void start() override;
    void add(Task* task) override;
    void wait() override;
    void finish() override;
    int numThreads() override;
    void setProgress(vnUtil::Progress* progress) override;
    bool isCancelled() override;

private:
    QueueImpl* mImpl;
    bool mOwns = true;
};

}  // namespace vnThread
