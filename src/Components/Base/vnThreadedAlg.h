#pragma once

// Code written once for parallel execution: an algorithm derives from
// ThreadedAlg (one call per thread) or ThreadedChunkAlg (numbered chunks) and
// hands itself to getThreadPool(), which runs it inline when no threaded pool
// is recorded. Queued work follows the same pattern with ThreadedTaskQueue.

#include <atomic>
#include <cstdint>

namespace vnUtil {

class Progress;

class ThreadedAlgBase {
public:
    ThreadedAlgBase() = default;
    ThreadedAlgBase(const ThreadedAlgBase&) = delete;
    ThreadedAlgBase& operator=(const ThreadedAlgBase&) = delete;
    virtual ~ThreadedAlgBase() = default;

    // Not owned.
    void setProgress(Progress* p) { mProgress = p; }
    // Only thread 0, the calling thread, touches the progress.
    void reportProgress(int thread, double fraction);
    // Thread 0 asks the progress and latches a cancellation; other threads
    // read the latch.
    bool isCancelled(int thread);

private:
    Progress* mProgress = nullptr;
    // Written by thread 0, read by the others; relaxed is enough for a latch.
    std::atomic<bool> mCancelled{false};
};

// One call of threadFunc per thread.
class ThreadedAlg : public ThreadedAlgBase {
public:
    // Before any thread starts; typically one result slot per thread.
    virtual void prepare(int numThreads) { (void)numThreads; }
    virtual void threadFunc(int thread, int numThreads) = 0;
    // After every thread has returned, on the calling thread.
    virtual void finalize() {}
};

// Chunks 0 to numChunks - 1, each run once, on whichever thread asks first.
class ThreadedChunkAlg : public ThreadedAlgBase {
public:
    virtual void prepare(int numThreads) { (void)numThreads; }
    virtual void runChunk(int chunk, int thread, int numThreads) = 0;
    virtual void finalize() {}

    std::int32_t numChunks = 100;
};

class ThreadPool {
public:
    explicit ThreadPool(std::int32_t threads) : numThreads(threads) {}
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    virtual ~ThreadPool() = default;

    // Return when the algorithm has finished.
    virtual void run(ThreadedAlg& alg) = 0;
    virtual void runChunks(ThreadedChunkAlg& alg) = 0;

    // Threads an algorithm is spread over, the caller included.
    const std::int32_t numThreads;
};

// Runs everything on the caller as a pool of one thread.
class SimpleThreadPool final : public ThreadPool {
public:
    SimpleThreadPool() : ThreadPool(1) {}
    void run(ThreadedAlg& alg) override;
    void runChunks(ThreadedChunkAlg& alg) override;
};

// Records the process-wide pool; null removes it.
void setThreadPool(ThreadPool* pool);
// The recorded pool, else the inline one; never null.
ThreadPool* getThreadPool();
SimpleThreadPool* getSimpleThreadPool();

class ThreadedTaskQueue {
public:
    // A unit of queued work; the queue owns and deletes it.
    class Task {
    public:
        Task() = default;
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;
        virtual ~Task() = default;

        // The index-th task to complete before run, or null after the last.
        virtual Task* preTask(int index) {
            (void)index;
            return nullptr;
        }
        virtual void run(int thread) = 0;
        // The index-th task to run after run, or null after the last.
        virtual Task* postTask(int index) {
            (void)index;
            return nullptr;
        }

        bool noWork = false;  // only pre and post tasks
        // Once queued, the queue stops asking for cancellation until its finish.
        bool nonCancellable = false;
    };

    ThreadedTaskQueue() = default;
    ThreadedTaskQueue(const ThreadedTaskQueue&) = delete;
    ThreadedTaskQueue& operator=(const ThreadedTaskQueue&) = delete;
    virtual ~ThreadedTaskQueue() = default;

    virtual void start() = 0;
    virtual void add(Task* task) = 0;
    // Returns when every task added so far, with its pre and post tasks, is done.
    virtual void wait() = 0;
    // Waits, then releases the threads and returns to the initial state.
    virtual void finish() = 0;
    virtual int numThreads() = 0;
    // Not owned.
    virtual void setProgress(Progress* progress) = 0;
    virtual bool isCancelled() = 0;
};

// Runs each task tree synchronously inside add.
class SimpleQueue final : public ThreadedTaskQueue {
public:
    void start() override { mActive = true; }
    void add(Task* task) override { runTree(task); }
    void wait() override {}
    void finish() override;
    int numThreads() override { return 1; }
    void setProgress(Progress* progress) override { mProgress = progress; }
    bool isCancelled() override;

private:
    // Whether to go on; deletes the task.
    bool runTree(Task* task);

    bool mActive = false;
    bool mCancellable = true;
    Progress* mProgress = nullptr;
};

// Records the process-wide task queue; null removes it.
void setThreadedTaskQueue(ThreadedTaskQueue* queue);
// The recorded queue, else the inline one; never null.
ThreadedTaskQueue* getThreadedTaskQueue();

}  // namespace vnUtil
