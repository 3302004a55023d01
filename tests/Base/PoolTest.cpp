#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/vnThreadPool.h"

namespace {

int liveThreads() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A joined thread's /proc entry can outlive the join by a moment, so wait
// (boundedly) for the count to reach what is expected.
int settledThreads(int expected) {
    for (int i = 0; i < 500 && liveThreads() != expected; ++i) usleep(10000);
    return liveThreads();
}

// The count once it holds still: threads that exited earlier may linger.
int steadyThreads() {
    int last = liveThreads();
    for (int i = 0; i < 100; ++i) {
        usleep(20000);
        const int now = liveThreads();
        if (now == last) return now;
        last = now;
    }
    return last;
}

// Records each call with the thread it ran on.
struct RecordingAlg : vnUtil::ThreadedAlg {
    void prepare(int n) override { prepared = n; }
    void threadFunc(int thread, int n) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({thread, n, pthread_equal(pthread_self(), caller) != 0});
        if (nested) nested();
    }
    void finalize() override {
        std::lock_guard<std::mutex> lock(mutex);
        finalizedAfter = static_cast<int>(calls.size());
    }
    struct Call {
        int thread, numThreads;
        bool onCaller;
    };
    pthread_t caller = pthread_self();
    int prepared = -1, finalizedAfter = -1;
    std::vector<Call> calls;
    std::mutex mutex;
    std::function<void()> nested;
};

// Sums its chunks; each chunk counts its runs.
struct SumChunks : vnUtil::ThreadedChunkAlg {
    explicit SumChunks(int n) : runs(n) { numChunks = n; }
    void prepare(int n) override { partial.assign(n + 1, 0); }
    void runChunk(int chunk, int thread, int) override {
        ++runs[chunk];
        partial[thread] += chunk;
        threads[thread] = 1;
    }
    void finalize() override {
        for (long p : partial) total += p;
    }
    std::vector<std::atomic<int>> runs;
    std::vector<long> partial;
    std::atomic<int> threads[16] = {};
    long total = 0;
};

// Records a pool of four and removes it at the end.
struct RecordedPool {
    explicit RecordedPool(int n) : pool(n) { vnUtil::setThreadPool(&pool); }
    ~RecordedPool() { vnUtil::setThreadPool(nullptr); }
    vnThread::Pool pool;
};

}  // namespace

TEST(Pool, PlainAlgorithmRunsOnCallerAndWorkers) {
    vnThread::Pool pool(2);
    EXPECT_EQ(pool.numThreads, 2);
    RecordingAlg alg;
    pool.run(alg);
    EXPECT_EQ(alg.prepared, 2);
    ASSERT_EQ(alg.calls.size(), 2u);  // worker 2 sits out
    std::set<int> threads;
    for (const auto& c : alg.calls) {
        threads.insert(c.thread);
        EXPECT_EQ(c.numThreads, 2);
        EXPECT_EQ(c.onCaller, c.thread == 0);
    }
    EXPECT_EQ(threads, (std::set<int>{0, 1}));
    EXPECT_EQ(alg.finalizedAfter, 2);
}

// A pool nobody recorded runs and leaves the record as it found it: recording itself would leave the
// process a pool that is gone once its owner drops it.
TEST(Pool, ARunLeavesTheRecordAsItFoundIt) {
    vnUtil::setThreadPool(nullptr);
    {
        vnThread::Pool unrecorded(2);
        RecordingAlg alg;
        unrecorded.run(alg);
        EXPECT_EQ(vnUtil::getThreadPool(), vnUtil::getSimpleThreadPool());
        RecordedPool recorded(2);
        unrecorded.run(alg);
        EXPECT_EQ(vnUtil::getThreadPool(), &recorded.pool);
    }
    EXPECT_EQ(vnUtil::getThreadPool(), vnUtil::getSimpleThreadPool());
}

TEST(Pool, EveryChunkRunsOnceWithAndWithoutAPool) {
    for (int poolSize : {0, 4}) {
        vnUtil::setThreadPool(nullptr);
        std::unique_ptr<RecordedPool> recorded;
        if (poolSize) recorded = std::make_unique<RecordedPool>(poolSize);
        for (int chunks : {0, 1, 100, 1000}) {
            SumChunks alg(chunks);
            vnUtil::getThreadPool()->runChunks(alg);
            for (int c = 0; c < chunks; ++c) ASSERT_EQ(alg.runs[c], 1) << poolSize << " " << c;
            EXPECT_EQ(alg.total, long(chunks) * (chunks - 1) / 2) << poolSize;
            for (int t = std::max(poolSize, 1); t < 16; ++t) EXPECT_EQ(alg.threads[t], 0) << t;
        }
        EXPECT_EQ(vnUtil::getThreadPool()->numThreads, std::max(poolSize, 1));
    }
}

TEST(Pool, NestedAlgorithmsRunInline) {
    RecordedPool recorded(4);
    RecordingAlg outer;
    std::atomic<int> inlineRuns{0};
    outer.nested = [&] {
        vnUtil::ThreadPool* inner = vnUtil::getThreadPool();
        if (inner != vnUtil::getSimpleThreadPool()) return;
        RecordingAlg alg;
        inner->run(alg);
        if (alg.prepared == 1 && alg.calls.size() == 1 && alg.calls[0].onCaller) ++inlineRuns;
    };
    vnUtil::getThreadPool()->run(outer);
    EXPECT_EQ(outer.calls.size(), 4u);
    EXPECT_EQ(inlineRuns, 4);
    EXPECT_EQ(vnUtil::getThreadPool(), &recorded.pool);  // recorded again after the run
    EXPECT_FALSE(recorded.pool.isBusy());

    recorded.pool.lend();
    EXPECT_EQ(vnUtil::getThreadPool(), vnUtil::getSimpleThreadPool());
    EXPECT_TRUE(recorded.pool.isBusy());
    recorded.pool.giveBack();
    EXPECT_EQ(vnUtil::getThreadPool(), &recorded.pool);
}

TEST(Pool, DestroyingThePoolJoinsItsWorkers) {
    { vnThread::Pool warmUp(1); }  // a sanitizer may start a helper thread with the first one
    const int before = steadyThreads();
    {
        vnThread::Pool pool(4);
        EXPECT_EQ(pool.workers().workerCount(), 4);
        EXPECT_EQ(settledThreads(before + 4), before + 4);
        SumChunks alg(10);
        pool.runChunks(alg);
    }
    EXPECT_EQ(settledThreads(before), before);
}
