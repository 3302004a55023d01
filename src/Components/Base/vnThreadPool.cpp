/*
 * Keeps worker threads parked on a barrier and spreads an algorithm over them and the calling
 * thread. Each job crosses the barrier twice, once to release the workers and once to collect
 * them; its fields are set before the first crossing. Pool clears the process-wide record
 * meanwhile and calls prepare and finalize on the caller.
 */
#include "Base/vnThreadPool.h"

namespace vnThread {

// WorkerSet ---------------------------------------------------------------------

WorkerSet::WorkerSet(int n) : mMutex(new Mutex) {
    // Held until the barrier exists: the workers wait for it on their first step.
    mMutex->lock();
    vnUtil::Error failure;
    for (int i = 0; i < n; ++i) {
        Thread* thread = new Thread(&WorkerSet::workerLoop, this);
        thread->start(failure);
        if (failure.code != 0) {
            delete thread;
            break;
        }
        mThreads.push_back(thread);
    }
    mWorkerCount = static_cast<int>(mThreads.size());
    mBarrier = new Barrier(mWorkerCount + 1);
    mMutex->unlock();
    if (failure.code != 0) {
        shutdown();
        delete mBarrier;
        delete mMutex;
        throw failure;
    }
}

WorkerSet::~WorkerSet() {
    shutdown();
    delete mBarrier;
    delete mMutex;
}

void WorkerSet::start(Job job, void* object, bool restricted) {
    mJob = job;
    mObject = object;
    mRestricted = restricted;
    mBarrier->wait();  // the caller is the last party: this releases the workers
}

void WorkerSet::shutdown() {
    // Workers see mQuit after one crossing and leave without a second, so no job may be in
    // progress here.
    mQuit = true;
    mRestricted = false;
    mBarrier->wait();
    for (Thread* thread : mThreads) {
        vnUtil::Error ignored;
        thread->join(ignored);
        delete thread;
    }
    mThreads.clear();
}

void WorkerSet::workerLoop(void* p) {
    WorkerSet& set = *static_cast<WorkerSet*>(p);
    set.mMutex->lock();
    const int index = set.mNextIndex++;
    set.mMutex->unlock();
    for (;;) {
        set.mBarrier->wait();
        if (set.mQuit) return;
        // Indices start at 1. With 4 workers a restricted job runs on 1 to 3, plus the caller as
        // 0; worker 4 skips it but must still cross the barrier, which counts it.
        if (!set.mRestricted || index < set.mWorkerCount) set.mJob(set.mObject, index, set.mWorkerCount);
        set.mBarrier->wait();
    }
}

// Pool --------------------------------------------------------------------------

Pool::Pool(int n) : vnUtil::ThreadPool(n), mWorkers(new WorkerSet(n)) {}

Pool::~Pool() { delete mWorkers; }

void Pool::lend() {
    vnUtil::ThreadPool* recorded = vnUtil::getThreadPool();
    // The inline pool stands for no record, so it is put back as null.
    mRecordedBefore = recorded == vnUtil::getSimpleThreadPool() ? nullptr : recorded;
    vnUtil::setThreadPool(nullptr);
    mBusy = true;
}

void Pool::giveBack() {
    vnUtil::setThreadPool(mRecordedBefore);
    mBusy = false;
}

void Pool::run(vnUtil::ThreadedAlg& alg) {
    lend();
    mAlg = &alg;
    dispatch();
    giveBack();
}

void Pool::runChunks(vnUtil::ThreadedChunkAlg& alg) {
    lend();
    mChunkAlg = &alg;
    mNextChunk = -1;
    dispatch();
    giveBack();
}

void Pool::dispatch() {
    const int workerCount = mWorkers->workerCount();
    if (mAlg)
        mAlg->prepare(workerCount);
    else
        mChunkAlg->prepare(workerCount);
    mWorkers->start(&Pool::job, this, true);
    if (mAlg)
        mAlg->threadFunc(0, numThreads);
    else
        chunkLoop(0);
    mWorkers->endWait();
    if (mAlg)
        mAlg->finalize();
    else
        mChunkAlg->finalize();
    // The choice above tests mAlg first, so a leftover pointer would divert the next chunked run.
    mAlg = nullptr;
    mChunkAlg = nullptr;
}

void Pool::job(void* p, int index, int workerCount) {
    Pool& pool = *static_cast<Pool*>(p);
    if (pool.mAlg)
        pool.mAlg->threadFunc(index, workerCount);
    else
        pool.chunkLoop(index);
}

// Chunks go in increasing order to whichever thread asks first.
void Pool::chunkLoop(int thread) {
    // Counting starts at -1, so the first increment yields chunk 0. With 3 chunks and 2 threads, 3
    // and 4 end the two loops.
    for (int c = atomicIncrement(&mNextChunk); c < mChunkAlg->numChunks; c = atomicIncrement(&mNextChunk))
        mChunkAlg->runChunk(c, thread, numThreads);
}

}  // namespace vnThread
