/*
 * Runs trees of small tasks through the task queue, with and without a thread pool, and checks
 * order, concurrency, cancellation and cleanup. Tasks write their start, end and deletion into a
 * shared journal, which the test reads once the queue is idle. A run goes through start(), add(),
 * wait() and finish(); the queue borrows the registered pool in between and owns the tasks given
 * to it. The journal must outlive the tasks, because even their destructors write to it.
 */
#include "Base/vnProgress.h"
#include "Base/vnTaskQueue.h"
#include "Base/vnThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace task_queue_test {
namespace {

using Task = vnUtil::ThreadedTaskQueue::Task;

// Events in one global order: "start x", "end x", "delete x".
struct Journal {
    std::mutex lock;
    std::vector<std::string> events;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> deleted{0};
    std::atomic<int> created{0};
    void add(const std::string& e) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(e);
    }
    // Gives the position of the first matching event, or -1 if it did not happen. It reads without
    // the lock, so call it when no task can still be adding events.
    int at(const std::string& e) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == e) return int(i);
        return -1;
    }
};

// A task that owns its children until the queue asks for them. Children not handed out are deleted
// along with their parent, so the deleted count can match the created count even when a run is
// cancelled.
class Node : public Task {
public:
    Node(Journal& j, std::string taskName) : journal(j), name(std::move(taskName)) { ++journal.created; }
    ~Node() override {
        journal.add("delete " + name);
        ++journal.deleted;
    }
    // release() passes ownership to the queue, and null past the last index ends the list. Asking
    // for the same index again would also give null.
    Task* preTask(int index) override { return index < int(pre.size()) ? pre[index].release() : nullptr; }
    Task* postTask(int index) override { return index < int(post.size()) ? post[index].release() : nullptr; }
    void run(int) override {
        const int now = ++journal.running;
        int seen = journal.maxRunning;
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // this thread has stored its value or another has stored one at least as high.
        while (now > seen && !journal.maxRunning.compare_exchange_weak(seen, now)) {}
        journal.add("start " + name);
        // volatile keeps the loop from being optimised away, which gives tasks time to overlap.
        volatile int spin = 0;
        for (int i = 0; i < 2000; ++i) spin = spin + i;
        journal.add("end " + name);
        --journal.running;
    }
    Journal& journal;
    std::string name;
    std::vector<std::unique_ptr<Node>> pre, post;
};

struct RecordedPool {
    explicit RecordedPool(int n) : pool(n) { vnUtil::setThreadPool(&pool); }
    // The destructor body runs before the pool member is destroyed, so the registered pointer is
    // cleared while the pool still exists.
    ~RecordedPool() { vnUtil::setThreadPool(nullptr); }
    vnThread::Pool pool;
};

TEST(TaskQueue, PreTasksBeforeTheBodyAndPostTasksAfter) {
    // With 0 no pool is registered, and the same order must hold without one.
    for (int threads : {0, 4}) {
        std::unique_ptr<RecordedPool> pool(threads ? new RecordedPool(threads) : nullptr);
        Journal j;
        vnThread::TaskQueue queue;
        queue.start();
        auto* root = new Node(j, "root");
        root->pre.emplace_back(new Node(j, "p1"));
        root->pre.emplace_back(new Node(j, "p2"));
        root->post.emplace_back(new Node(j, "q"));
        queue.add(root);
        queue.wait();
        EXPECT_LT(j.at("end p1"), j.at("start root"));
        EXPECT_LT(j.at("end p2"), j.at("start root"));
        EXPECT_GT(j.at("start q"), j.at("end root"));
        EXPECT_GE(j.at("delete q"), 0);
        // The root, its two pre tasks and its post task make 4.
        EXPECT_EQ(j.deleted, 4);
        queue.finish();
        if (threads) {
            EXPECT_EQ(vnUtil::getThreadPool(), &pool->pool);  // given back
        }
    }
}

TEST(TaskQueue, NoWorkTaskAndStartFinishWithoutTasks) {
    RecordedPool pool(4);
    Journal j;
    vnThread::TaskQueue queue;
    // The thread count is known before start() has borrowed the pool.
    EXPECT_EQ(queue.numThreads(), pool.pool.workers().workerCount());
    queue.start();
    EXPECT_NE(vnUtil::getThreadPool(), &pool.pool);  // lent
    queue.finish();
    EXPECT_EQ(vnUtil::getThreadPool(), &pool.pool);
    queue.start();
    auto* empty = new Node(j, "empty");
    // Such a task skips run() but is still finished and deleted, here before add() returns.
    empty->noWork = true;
    queue.add(empty);
    EXPECT_EQ(j.deleted, 1);  // finished in the pass that received it
    EXPECT_EQ(j.at("start empty"), -1);
    queue.finish();
    queue.finish();  // again without start: returns at once
}

// A random tree of depth up to `depth`, pre and post children mixed.
Node* randomTree(Journal& j, std::mt19937& random, int depth, int& counter) {
    // Appended, not "n" + ...: g++ 12 at -O3 reports a false overlap (-Wrestrict) in the string insert.
    std::string name = "n";
    name += std::to_string(counter++);
    auto* node = new Node(j, name);
    // About one node in five has no work, so ordering has to pass through nodes that do not run.
    node->noWork = random() % 5 == 0;
    if (depth > 0) {
        // At most 2 pre and 1 post children per node: depth 3 gives no more than 1 + 3 + 9 + 27 =
        // 40 nodes.
        const int pre = int(random() % 3), post = int(random() % 2);
        for (int i = 0; i < pre; ++i) node->pre.emplace_back(randomTree(j, random, depth - 1, counter));
        for (int i = 0; i < post; ++i) node->post.emplace_back(randomTree(j, random, depth - 1, counter));
    }
    return node;
}

TEST(TaskQueue, DeepAndRandomTreesFinishWithEveryTaskDeletedOnce) {
    RecordedPool pool(4);
    // The queue may have up to two tasks in flight per worker, which also bounds how many can run
    // at once.
    const int limit = 2 * pool.pool.workers().workerCount();
    // The fixed seed makes the trees the same in each test run, so a failing round can be
    // repeated.
    std::mt19937 random(9);
    vnThread::TaskQueue queue;
    for (int round = 0; round < 335; ++round) {  // 1,002 random trees after the chain
        Journal j;
        vnUtil::Progress progress;
        queue.start();
        // Cancels in rounds 1, 5, 9 and so on. Round 0 is left out because its chain order is
        // checked task by task.
        const bool cancel = round % 4 == 1;
        if (cancel) queue.setProgress(&progress);
        int counter = 0;
        if (round == 0) {
            // A chain of pre tasks deeper than the in-flight limit.
            Node* top = new Node(j, "chain0");
            Node* at = top;
            // With 4 workers the limit is 8 and the chain has 24 nodes. If waiting parents used up
            // the in-flight places, the deepest task could not start and wait() would hang.
            for (int i = 1; i < 3 * limit; ++i) {
                at->pre.emplace_back(new Node(j, "chain" + std::to_string(i)));
                at = at->pre.back().get();
            }
            queue.add(top);
        } else {
            for (int t = 0; t < 3; ++t) {
                queue.add(randomTree(j, random, 3, counter));
                // Cancelling after the second tree leaves tasks that may be queued or running, and
                // the third tree arrives at a cancelled queue. The deletion count below must still
                // match.
                if (cancel && t == 1) progress.cancel();
            }
        }
        queue.wait();
        EXPECT_EQ(j.deleted.load(), j.created.load()) << round;
        EXPECT_LE(j.maxRunning.load(), limit);
        if (round == 0) {
            for (int i = 1; i < 3 * limit; ++i)
                EXPECT_LT(j.at("end chain" + std::to_string(i)), j.at("start chain" + std::to_string(i - 1)));
        }
        // finish() has to come before the journal and the progress of this round go out of scope,
        // since the queue lives on into the next one.
        queue.finish();
    }
}

TEST(TaskQueue, FinishForgetsTheProgress) {
    // The progress may be deleted once the queue has finished; nothing may ask it afterwards.
    for (int threads : {0, 4}) {
        std::unique_ptr<RecordedPool> pool(threads ? new RecordedPool(threads) : nullptr);
        vnThread::TaskQueue queue;
        // Held on the heap so that it can be destroyed while the queue still exists.
        auto progress = std::make_unique<vnUtil::Progress>();
        queue.start();
        queue.setProgress(progress.get());
        progress->cancel();
        EXPECT_TRUE(queue.isCancelled()) << threads;
        queue.finish();
        progress.reset();
        EXPECT_FALSE(queue.isCancelled()) << threads;
        queue.start();  // a later run starts without a progress
        EXPECT_FALSE(queue.isCancelled()) << threads;
        Journal j;
        // A task added after the cancelled run must really execute, which shows that the
        // cancellation did not carry over.
        queue.add(new Node(j, "after"));
        queue.wait();
        EXPECT_GE(j.at("end after"), 0) << threads;
        queue.finish();
        EXPECT_FALSE(queue.isCancelled()) << threads;
    }
}

}  // namespace
}  // namespace task_queue_test
