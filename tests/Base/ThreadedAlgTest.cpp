/*
 * Checks the thread pool and task queue that do their work on the calling thread, which makes the
 * order of calls exact enough to compare as a list of strings. The logging algorithms and LogTask
 * add one string per call they receive, and a task's destructor logs too, so deletion shows up in
 * the order. Canceller is connected to a Progress and answers its cancel queries, counting them.
 * The cancellation tests rely on that count to show when a query is made and when an earlier
 * answer is reused.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/vnProgress.h"
#include "Base/vnThreadedAlg.h"

namespace threaded_alg_test {
namespace {

using vnUtil::ThreadedTaskQueue;

// Logs the calls it receives.
struct LoggingAlg : vnUtil::ThreadedAlg {
    void prepare(int n) override { log.push_back("prepare " + std::to_string(n)); }
    void threadFunc(int thread, int n) override {
        log.push_back("thread " + std::to_string(thread) + "/" + std::to_string(n));
    }
    void finalize() override { log.push_back("finalize"); }
    std::vector<std::string> log;
};

struct LoggingChunks : vnUtil::ThreadedChunkAlg {
    void prepare(int n) override { log.push_back("prepare " + std::to_string(n)); }
    void runChunk(int chunk, int thread, int n) override {
        log.push_back("chunk " + std::to_string(chunk) + " " + std::to_string(thread) + "/" +
                      std::to_string(n));
    }
    void finalize() override { log.push_back("finalize"); }
    std::vector<std::string> log;
};

// Cancels only while the flag is set, so a test can pick the moment at which cancellation begins.
struct Canceller {
    void onQuery(vnUtil::Progress* p) {
        ++queries;
        if (cancel) p->cancel();
    }
    bool cancel = false;
    int queries = 0;
    vnRTB::Client client;
};

void connect(vnUtil::Progress& p, Canceller& c) {
    vnRTB::connectMember(p.cancelQuerySignal(),
                         new vnRTB::FunctionArgMember<vnUtil::Progress*, Canceller>(&c, &Canceller::onQuery),
                         c.client);
}

// A task that logs what happens to it; children are handed out once each.
struct LogTask : ThreadedTaskQueue::Task {
    // The log is held by reference and must outlive the task, whose destructor still writes to it.
    LogTask(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
    ~LogTask() override { log.push_back("delete " + name); }
    // An index past the end returns null, which ends the asking: one pre task gives the entries
    // for index 0 and index 1. The hook runs after the entry is logged but before the child is
    // handed out.
    Task* preTask(int index) override {
        log.push_back("pre? " + name + std::to_string(index));
        if (onPreQuery) onPreQuery();
        return index < int(pre.size()) ? pre[index] : nullptr;
    }
    void run(int thread) override {
        log.push_back("run " + name + " on " + std::to_string(thread));
        if (onRun) onRun();
    }
    Task* postTask(int index) override {
        log.push_back("post? " + name + std::to_string(index));
        return index < int(post.size()) ? post[index] : nullptr;
    }
    std::vector<std::string>& log;
    std::string name;
    // LogTask does not delete its children. The queue deletes those it was handed, and a test must
    // delete the rest itself.
    std::vector<Task*> pre, post;
    std::function<void()> onRun, onPreQuery;
};

TEST(ThreadedAlg, InlinePoolRunsOnTheCaller) {
    // With no pool set, getThreadPool() falls back to the simple pool instead of returning null.
    vnUtil::setThreadPool(nullptr);
    vnUtil::ThreadPool* pool = vnUtil::getThreadPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool, vnUtil::getSimpleThreadPool());
    EXPECT_EQ(pool->numThreads, 1);

    LoggingAlg alg;
    pool->run(alg);
    EXPECT_EQ(alg.log, (std::vector<std::string>{"prepare 1", "thread 0/1", "finalize"}));

    // prepare and finalize are called even when there are no chunks to run.
    const struct {
        int chunks;
        std::vector<std::string> log;
    } cases[] = {{0, {"prepare 1", "finalize"}},
                 {3, {"prepare 1", "chunk 0 0/1", "chunk 1 0/1", "chunk 2 0/1", "finalize"}}};
    for (const auto& c : cases) {
        LoggingChunks chunks;
        chunks.numChunks = c.chunks;
        pool->runChunks(chunks);
        EXPECT_EQ(chunks.log, c.log) << c.chunks;
    }
    EXPECT_EQ(LoggingChunks().numChunks, 100);
}

TEST(ThreadedAlg, OnlyThreadZeroTouchesTheProgress) {
    vnUtil::Progress progress;
    Canceller c;
    connect(progress, c);
    LoggingAlg alg;
    EXPECT_FALSE(alg.isCancelled(0));  // no progress attached
    alg.setProgress(&progress);
    // A report from thread 1 is dropped, so the value stays 0 until thread 0 reports.
    alg.reportProgress(1, 0.7);
    EXPECT_EQ(progress.value(), 0);
    alg.reportProgress(0, 0.7);
    EXPECT_DOUBLE_EQ(progress.value(), 0.7);

    // Setting the flag changes nothing by itself; it takes effect when thread 0 asks and onQuery
    // cancels the progress. From then on thread 1 gets true as well, without a query of its own.
    c.cancel = true;
    EXPECT_FALSE(alg.isCancelled(1));
    EXPECT_EQ(c.queries, 0);  // thread 1 never asks
    EXPECT_TRUE(alg.isCancelled(0));
    EXPECT_EQ(c.queries, 1);
    EXPECT_TRUE(alg.isCancelled(1));  // the latch
}

TEST(ThreadedAlg, SimpleQueueRunsTreesDepthFirst) {
    std::vector<std::string> log;
    vnUtil::SimpleQueue queue;
    EXPECT_EQ(queue.numThreads(), 1);
    queue.start();
    auto* root = new LogTask(log, "R");
    root->pre.push_back(new LogTask(log, "A"));
    root->post.push_back(new LogTask(log, "B"));
    queue.add(root);
    queue.wait();
    queue.finish();
    // A goes through its whole life, deletion included, before R is asked for its next pre task. R
    // runs once that answer is null, and is deleted only after its post tasks are done.
    EXPECT_EQ(log, (std::vector<std::string>{"pre? R0", "pre? A0", "run A on 0", "post? A0", "delete A",
                                             "pre? R1", "run R on 0", "post? R0", "pre? B0", "run B on 0",
                                             "post? B0", "delete B", "post? R1", "delete R"}));
    EXPECT_EQ(vnUtil::getThreadedTaskQueue()->numThreads(), 1);
}

TEST(ThreadedAlg, SimpleQueueCancellationInsideATree) {
    std::vector<std::string> log;
    vnUtil::Progress progress;
    Canceller c;
    connect(progress, c);
    vnUtil::SimpleQueue queue;
    queue.start();
    queue.setProgress(&progress);

    // Cancellation arrives after the task is entered, before its first pre task runs.
    auto* root = new LogTask(log, "R");
    auto* p1 = new LogTask(log, "P1");
    auto* q1 = new LogTask(log, "Q1");
    // P0 and Q0 are handed out at index 0 and deleted by the queue. Their siblings are kept in
    // variables because a cancelled tree never asks for index 1.
    root->pre = {new LogTask(log, "P0"), p1};
    root->post = {new LogTask(log, "Q0"), q1};
    root->onPreQuery = [&] { c.cancel = true; };
    queue.add(root);
    // The query on entry to R still answers no, then preTask(0) sets the flag and the query before
    // P0 answers yes. P0 is deleted without being run or asked for children, and R is not run
    // either. R is still asked for one post task, which is deleted the same way. The log is
    // complete without wait(), since add() does the work itself.
    EXPECT_EQ(log, (std::vector<std::string>{"pre? R0", "delete P0", "post? R0", "delete Q0", "delete R"}));
    EXPECT_EQ(c.queries, 2);  // on entry and before P0; latched from then on
    delete p1;                // never asked for
    delete q1;

    // A cancelled queue deletes a new task unrun.
    log.clear();
    auto* fixed = new LogTask(log, "N");
    // The flag does not save a task that is added after cancellation; it is deleted without being
    // asked for pre or post tasks.
    fixed->nonCancellable = true;
    EXPECT_TRUE(queue.isCancelled());
    queue.add(fixed);
    EXPECT_EQ(log, (std::vector<std::string>{"delete N"}));
    queue.finish();
    EXPECT_FALSE(queue.isCancelled());  // no progress any more
}

}  // namespace
}  // namespace threaded_alg_test
