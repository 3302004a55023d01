/*
 * Runs algorithms and task trees inline on the caller and holds the process-wide pool and queue
 * records. The getters fall back to function-local inline objects when nothing is recorded, so
 * callers need no null test. Setters store with release and getters load with acquire, so a thread
 * that reads a pointer also sees the object built before it was recorded.
 */
#include "Base/vnThreadedAlg.h"

#include <memory>

#include "Base/vnProgress.h"

namespace vnUtil {

namespace {

// Plain records, set at start-up and shutdown and around pool runs; atomic so
// that workers reading them never race the thread that writes them.
std::atomic<ThreadPool*> sThreadPool{nullptr};
std::atomic<ThreadedTaskQueue*> sTaskQueue{nullptr};

SimpleThreadPool& simplePool() {
    static SimpleThreadPool pool;
    return pool;
}

SimpleQueue& simpleQueue() {
    static SimpleQueue queue;
    return queue;
}

}  // namespace

void ThreadedAlgBase::reportProgress(int thread, double fraction) {
    if (mProgress && thread == 0) mProgress->setValue(fraction);
}

bool ThreadedAlgBase::isCancelled(int thread) {
    // The latch is never cleared, so an algorithm object once cancelled stays cancelled in later
    // runs.
    if (mProgress && thread == 0 && mProgress->isCancelled())
        mCancelled.store(true, std::memory_order_relaxed);
    return mCancelled.load(std::memory_order_relaxed);
}

void SimpleThreadPool::run(ThreadedAlg& alg) {
    alg.prepare(1);
    alg.threadFunc(0, 1);
    alg.finalize();
}

void SimpleThreadPool::runChunks(ThreadedChunkAlg& alg) {
    alg.prepare(1);
    // numChunks is read after prepare, which may still set it.
    for (int chunk = 0; chunk < alg.numChunks; ++chunk) alg.runChunk(chunk, 0, 1);
    alg.finalize();
}

void setThreadPool(ThreadPool* pool) { sThreadPool.store(pool, std::memory_order_release); }

ThreadPool* getThreadPool() {
    ThreadPool* pool = sThreadPool.load(std::memory_order_acquire);
    return pool ? pool : &simplePool();
}

SimpleThreadPool* getSimpleThreadPool() { return &simplePool(); }

void SimpleQueue::finish() {
    mActive = false;
    mCancellable = true;
    mProgress = nullptr;
}

bool SimpleQueue::isCancelled() { return mProgress && mCancellable && mProgress->isCancelled(); }

bool SimpleQueue::runTree(Task* task) {
    std::unique_ptr<Task> owned(task);
    if (isCancelled()) return false;
    // Set after the test above, so this task can still be cancelled before it starts, but its pre
    // tasks and run cannot, nor anything added later until finish.
    if (task->nonCancellable) mCancellable = false;
    for (int i = 0;; ++i) {
        Task* pre = task->preTask(i);
        if (!pre || !runTree(pre)) break;
    }
    if (!task->noWork && !isCancelled()) task->run(0);
    for (int i = 0;; ++i) {
        Task* post = task->postTask(i);
        if (!post || !runTree(post)) break;
    }
    return true;
}

void setThreadedTaskQueue(ThreadedTaskQueue* queue) { sTaskQueue.store(queue, std::memory_order_release); }

ThreadedTaskQueue* getThreadedTaskQueue() {
    ThreadedTaskQueue* queue = sTaskQueue.load(std::memory_order_acquire);
    return queue ? queue : &simpleQueue();
}

}  // namespace vnUtil
