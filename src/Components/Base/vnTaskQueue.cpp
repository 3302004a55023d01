/*
 * Runs trees of tasks for one scheduling thread, which asks a task for its pre tasks, has its body
 * run and then asks for its post tasks. A node sits on the ready stack while the scheduler works
 * on it, goes through the run list to a worker for its body and comes back through the done list.
 * The condition's mutex guards the run and done lists and their counts, while the ready stack and
 * the pending counts belong to the scheduler alone. Calls go start, add, wait, finish; without a
 * pool the inline queue takes the tasks.
 */
#include "Base/vnTaskQueue.h"

#include "Base/vnProgress.h"
#include "Base/vnThread.h"
#include "Base/vnThreadPool.h"

namespace vnThread {

namespace {

using Task = vnUtil::ThreadedTaskQueue::Task;

struct TaskNode {
    Task* task;
    // Children spawned and not yet completed; a waiting node moves on when this falls to 0.
    std::int32_t pending = 0;
    // Number passed to the next preTask or postTask call; it starts again at 0 for the post tasks.
    std::int32_t index = 0;
    std::int32_t state = 0;  // 0 asking pre, 1 waiting pre, 2 body, 3 asking post, 4 waiting post, 5 done
    TaskNode* parent = nullptr;
    TaskNode* next = nullptr;
    bool cancelled = false;
};

}  // namespace

class QueueImpl {
public:
    QueueImpl() : pool(dynamic_cast<Pool*>(vnUtil::getThreadPool())), semaphore(0) {
        numThreads = pool ? pool->workers().workerCount() : 1;
        if (numThreads < 1) numThreads = 1;
    }

    void start() {
        // Without a pool, started stays false, and that flag sends the later calls to the inline
        // queue.
        if (!pool) {
            inlineQueue.start();
            return;
        }
        if (started) return;
        started = true;
        pool->lend();
        pool->workers().start(&workerJob, this, false);
    }

    void add(Task* task) {
        if (!started) {
            inlineQueue.add(task);
            return;
        }
        // The queue owns an added task: a cancelled run deletes it at once, otherwise complete()
        // does so after its post tasks.
        if (isCancelled()) {
            delete task;
        } else {
            auto* node = new TaskNode;
            node->task = task;
            pushReady(node);
            ++active;
            if (task->nonCancellable) cancellable = false;
        }
        pass();
    }

    void wait() {
        if (!started) return;
        while (active != 0) {
            pass();
            // pass() has emptied the ready stack, so only a returning body can bring progress. The
            // loop tests active again because a post may be left over from bodies already
            // collected.
            if (active != 0 && waitFlag) {
                waitFlag = false;
                semaphore.wait();
            }
        }
    }

    void finish() {
        if (!started) {
            inlineQueue.finish();
            return;
        }
        wait();
        condition.mutex()->lock();
        stop = true;
        condition.broadcast();
        condition.mutex()->unlock();
        pool->workers().endWait();
        pool->giveBack();
        started = false;
        // Cleared only after endWait(), as a worker that found it false again would stay in its
        // loop.
        stop = false;
        cancellable = true;
        cancelled = false;
        progress = nullptr;
        // The inline queue answers isCancelled between runs: it must not keep the old progress either.
        inlineQueue.finish();
    }

    void setProgress(vnUtil::Progress* p) {
        progress = p;
        inlineQueue.setProgress(p);
    }

    bool isCancelled() {
        if (!started) return inlineQueue.isCancelled();
        // One nonCancellable task makes the whole run deaf to the progress object until finish()
        // resets the flag.
        if (!progress || !cancellable) return false;
        if (cancelled) return true;
        if (!progress->isCancelled()) return false;
        condition.mutex()->lock();
        for (TaskNode* n = doneFirst; n; n = n->next) n->cancelled = true;
        condition.mutex()->unlock();
        cancelled = true;
        return true;
    }

    static void workerJob(void* object, int index, int /*workerCount*/) {
        static_cast<QueueImpl*>(object)->workerLoop(index - 1);
    }

    void workerLoop(int thread) {
        Mutex& mutex = *condition.mutex();
        mutex.lock();
        while (!stop) {
            if (!runFirst) {
                condition.wait();
                continue;
            }
            TaskNode* node = runFirst;
            runFirst = node->next;
            if (!runFirst) runLast = nullptr;
            node->next = nullptr;
            // A cancelled node skips its body but still travels to the done list, so that its
            // parent's pending count comes out right.
            const bool skip = node->cancelled;
            mutex.unlock();
            if (!skip) node->task->run(thread);
            // No lock is needed here: the node is on neither list, so this worker alone holds it.
            node->state = 3;
            mutex.lock();
            if (doneLast)
                doneLast->next = node;
            else
                doneFirst = node;
            doneLast = node;
            // With 4 bodies in flight the second one done posts, with 5 the third (6 == 5 + 1),
            // and a single body posts when it ends.
            ++doneCount;
            // Wake the scheduler once half of the bodies in flight are done.
            if (2 * doneCount == inFlight || 2 * doneCount == inFlight + 1) semaphore.post();
        }
        mutex.unlock();
    }

    int numThreads = 1;
    bool started = false;

private:
    void pushReady(TaskNode* node) {
        node->next = readyFirst;
        readyFirst = node;
    }
    void popReady() {
        TaskNode* node = readyFirst;
        readyFirst = node->next;
        node->next = nullptr;
    }

    // Sleeps and goes round again while the in-flight limit holds, so add() can block its caller
    // until the ready stack is empty.
    void pass() {
        for (;;) {
            collect();
            if (!dispatch()) return;
            if (waitFlag) {
                waitFlag = false;
                semaphore.wait();
            }
        }
    }

    void collect() {
        if (inFlight == 0) return;
        condition.mutex()->lock();
        TaskNode* list = doneFirst;
        const std::int32_t d = doneCount;
        doneFirst = doneLast = nullptr;
        doneCount = 0;
        // Finished bodies count as in flight until they are collected here, which is what the
        // workers' half-way test relies on.
        inFlight -= d;
        if (inFlight > 0) waitFlag = true;
        condition.mutex()->unlock();
        while (list) {
            TaskNode* node = list;
            list = list->next;
            if (isCancelled()) node->cancelled = true;
            pushReady(node);
        }
    }

    // False when the ready list ran empty, true when the in-flight limit stopped it.
    bool dispatch() {
        // With 4 threads at most 8 bodies are out, enough to keep a next one queued for each
        // worker.
        while (inFlight < 2 * numThreads) {
            // The node is only looked at, not popped: a child pushed on top of it is handled
            // first, which makes the walk depth first.
            TaskNode* node = readyFirst;
            if (!node) return false;
            bool go;
            if (isCancelled()) {
                node->cancelled = true;
                go = false;
            } else {
                go = !node->cancelled;
            }
            if (node->state == 0) {
                if (go) {
                    if (Task* child = node->task->preTask(node->index++)) {
                        spawn(node, child);
                        continue;
                    }
                }
                node->index = 0;
                // A task with two pre tasks still out gets state 1; with none out it goes to its
                // body, or straight to its post tasks if it has noWork.
                node->state = node->pending > 0 ? 1 : (node->task->noWork ? 3 : 2);
            } else if (node->state == 3) {
                if (go) {
                    if (Task* child = node->task->postTask(node->index++)) {
                        spawn(node, child);
                        continue;
                    }
                }
                node->state = node->pending > 0 ? 4 : 5;
            }
            switch (node->state) {
                // A waiting node is on no list; the parent pointers of its children lead
                // complete() back to it.
                case 1:
                case 4:
                    popReady();
                    break;
                case 2:
                    popReady();
                    hand(node);
                    break;
                case 5:
                    popReady();
                    complete(node);
                    break;
                default:
                    break;  // 3: asks for its post tasks next
            }
        }
        return true;
    }

    void spawn(TaskNode* parent, Task* task) {
        auto* node = new TaskNode;
        node->task = task;
        node->parent = parent;
        pushReady(node);
        ++parent->pending;
        ++active;
    }

    void hand(TaskNode* node) {
        condition.mutex()->lock();
        ++inFlight;
        if (runLast)
            runLast->next = node;
        else
            runFirst = node;
        runLast = node;
        condition.signal();
        condition.mutex()->unlock();
        // A body is out now, so a later post can be expected and the scheduler may sleep.
        waitFlag = true;
    }

    // Frees the node and its task, then lets the last child of a waiting parent move that parent
    // on to its body, its post tasks or its own completion.
    void complete(TaskNode* node) {
        while (node) {
            TaskNode* parent = node->parent;
            delete node->task;
            delete node;
            --active;
            node = nullptr;
            if (!parent) return;
            --parent->pending;
            const bool waiting = parent->state == 1 || parent->state == 4;
            // A parent that is not waiting is still on the ready stack and reads the lowered count
            // itself once it runs out of children to ask for.
            if (!waiting || parent->pending != 0) return;
            parent->state = parent->state == 4 ? 5 : (parent->task->noWork ? 3 : 2);
            if (parent->state == 5)
                node = parent;  // completion climbs the tree
            else if (parent->state == 3)
                pushReady(parent);
            else
                hand(parent);
        }
    }

    Pool* pool;
    vnUtil::SimpleQueue inlineQueue;
    bool cancellable = true;
    bool cancelled = false;
    std::int32_t active = 0;
    TaskNode* readyFirst = nullptr;
    Semaphore semaphore;
    Condition condition;
    bool waitFlag = false;
    std::int32_t inFlight = 0;
    TaskNode* runFirst = nullptr;
    TaskNode* runLast = nullptr;
    TaskNode* doneFirst = nullptr;
    TaskNode* doneLast = nullptr;
    std::int32_t doneCount = 0;
    bool stop = false;
    vnUtil::Progress* progress = nullptr;
};

TaskQueue::TaskQueue() : mImpl(new QueueImpl) {}
TaskQueue::~TaskQueue() {
    if (mOwns) delete mImpl;
}
void TaskQueue::start() { mImpl->start(); }
void TaskQueue::add(Task* task) { mImpl->add(task); }
void TaskQueue::wait() { mImpl->wait(); }
void TaskQueue::finish() { mImpl->finish(); }
int TaskQueue::numThreads() { return mImpl->numThreads; }
void TaskQueue::setProgress(vnUtil::Progress* progress) { mImpl->setProgress(progress); }
bool TaskQueue::isCancelled() { return mImpl->isCancelled(); }

}  // namespace vnThread
