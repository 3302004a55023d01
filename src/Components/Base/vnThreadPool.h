#pragma once

// The threaded pool: one worker thread per processor beside the calling
// thread, which always takes part as thread 0 and then waits for the workers
// on a barrier. While a run (or the task queue) uses the workers, the
// process-wide pool record is cleared, so nested parallel algorithms run
// inline on the thread that starts them.

#include <cstdint>

#include "Base/vnThread.h"
#include "Base/vnThreadedAlg.h"
#include "Base/vnVector.h"

namespace vnThread {

// Started worker threads meeting the caller on a barrier of workerCount + 1.
class WorkerSet {
public:
    using Job = void (*)(void* object, int index, int workerCount);

    // Throws the vnUtil::Error of a failed start, after shutting down the
    // workers already started.
    explicit WorkerSet(int n);
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    int workerCount() const { return mWorkerCount; }
    // Releases the workers into job; restricted leaves the last worker out.
    void start(Job job, void* object, bool restricted);
    // Returns when every worker has finished the job.
    void endWait() { mBarrier->wait(); }

private:
    static void workerLoop(void* set);
    void shutdown();

    vn::vector<Thread*> mThreads;
    Mutex* mMutex;
    Barrier* mBarrier = nullptr;
    int mNextIndex = 1;
    int mWorkerCount = 0;
    Job mJob = nullptr;
    void* mObject = nullptr;
    bool mRestricted = false;
    bool mQuit = false;
};

class Pool final : public vnUtil::ThreadPool {
public:
    explicit Pool(int n);
    ~Pool() override;

    void run(vnUtil::ThreadedAlg& alg) override;
    void runChunks(vnUtil::ThreadedChunkAlg& alg) override;

    // For the task queue: take the workers (the record is cleared) and give them back (the record is
    // what it was before, so a pool nobody recorded is not left recorded after it is gone).
    void lend();
    void giveBack();
    WorkerSet& workers() { return *mWorkers; }
    bool isBusy() const { return mBusy; }

private:
    static void job(void* pool, int index, int workerCount);
    void chunkLoop(int thread);
    void dispatch();

    WorkerSet* mWorkers;
    vnUtil::ThreadedAlg* mAlg = nullptr;
    vnUtil::ThreadedChunkAlg* mChunkAlg = nullptr;
    int mNextChunk = -1;  // shared by the threads of a chunked run
    bool mBusy = false;
    vnUtil::ThreadPool* mRecordedBefore = nullptr;  // restored by giveBack
};

}  // namespace vnThread
