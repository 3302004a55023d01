/*
 * Checks that a Task runs between its two signals, that a SignalTask sends itself, and that a
 * processor can take new work from a running task. Tasks and listeners write to one shared
 * journal, and the tests compare the order of its entries. The journal outlives the single tests,
 * so each test that reads it clears it first.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/akTask.h"

namespace task_test {
namespace {

using akSupport::SignalTask;
using akSupport::Task;
using akSupport::TaskProcessor;

std::vector<std::string>& journal() {
    static std::vector<std::string> events;
    return events;
}

class Recorded : public Task {
public:
    Recorded(std::string name, bool fails = false) : Task(1), mName(std::move(name)), mFails(fails) {}

protected:
    void run() override {
        journal().push_back("run " + mName);
        // Thrown after the entry is written, so the journal shows that run was reached.
        if (mFails) throw std::runtime_error("fails");
    }

private:
    std::string mName;
    bool mFails;
};

class Listener {
public:
    void connect(Task& t) {
        vnRTB::connectMember(t.beforeRun,
                             new vnRTB::FunctionArgMember<Task&, Listener>(this, &Listener::before), client);
        vnRTB::connectMember(t.afterRun,
                             new vnRTB::FunctionArgMember<Task&, Listener>(this, &Listener::after), client);
    }
    void before(Task&) { journal().push_back("before"); }
    void after(Task&) { journal().push_back("after"); }
    void fired(SignalTask& t) { journal().push_back("fired " + std::to_string(t.operationType())); }

    vnRTB::Client client;
};

// A processor that keeps the contract: first in, first out; insertTask runs
// next; processing starts when the queue was empty.
class QueueProcessor : public TaskProcessor {
public:
    void addTask(vn::Reference<Task> task) override {
        // Has to be read before the push. If a running task calls in, the queue still holds that
        // task, so the new one is only queued and the loop already active in process gets to it;
        // this avoids a nested run.
        const bool wasEmpty = mQueue.empty();
        mQueue.push_back(task);
        if (wasEmpty) process();
    }
    void insertTask(vn::Reference<Task> task) override {
        // Later inserts land ahead of earlier ones, as each goes to the position right behind the
        // front.
        const bool wasEmpty = mQueue.empty();
        // The running task stays at the front until it has run.
        mQueue.insert(wasEmpty ? mQueue.begin() : mQueue.begin() + 1, task);
        if (wasEmpty) process();
    }
    bool hasTasks() const override { return !mQueue.empty(); }

private:
    void process() {
        while (!mQueue.empty()) {
            mQueue.front()->execute();
            // Popped only after execute, which keeps the task referenced while it runs and makes
            // hasTasks true during that time.
            mQueue.pop_front();
        }
    }
    std::deque<vn::Reference<Task>> mQueue;
};

// Adds more work while it runs.
class Spawner : public Task {
public:
    Spawner(TaskProcessor& p) : Task(3), mProcessor(p) {}

protected:
    void run() override {
        journal().push_back("run spawner");
        // The queue grows from {spawner} to {spawner, added}, then {spawner, first, added}, then
        // {spawner, second, first, added}.
        mProcessor.addTask(new Recorded("added"));
        mProcessor.insertTask(new Recorded("inserted first"));
        mProcessor.insertTask(new Recorded("inserted second"));
        EXPECT_TRUE(mProcessor.hasTasks());
    }

private:
    TaskProcessor& mProcessor;
};

TEST(Task, ExecuteRunsBetweenTheListeners) {
    journal().clear();
    vn::Reference<Task> t(new Recorded("a"));
    Listener l;
    l.connect(*t);
    t->execute();
    EXPECT_EQ(journal(), (std::vector<std::string>{"before", "run a", "after"}));
    EXPECT_EQ(t->operationType(), 1);
}

TEST(Task, ExceptionFromRunSkipsAfterRun) {
    journal().clear();
    vn::Reference<Task> t(new Recorded("bad", true));
    Listener l;
    l.connect(*t);
    EXPECT_THROW(t->execute(), std::runtime_error);
    EXPECT_EQ(journal(), (std::vector<std::string>{"before", "run bad"}));
}

TEST(Task, SignalTaskSendsItself) {
    journal().clear();
    vn::Reference<SignalTask> quiet(new SignalTask(4));
    // With nobody connected, executing leaves no trace in the journal.
    quiet->execute();
    EXPECT_TRUE(journal().empty());
    vn::Reference<SignalTask> t(new SignalTask(7));
    Listener l;
    vnRTB::connectMember(t->signal, new vnRTB::FunctionArgMember<SignalTask&, Listener>(&l, &Listener::fired),
                         l.client);
    t->execute();
    EXPECT_EQ(journal(), (std::vector<std::string>{"fired 7"}));
}

TEST(Task, DestroyingATaskDisconnectsItsSignals) {
    Listener l;
    {
        vn::Reference<SignalTask> t(new SignalTask(1));
        l.connect(*t);
        vnRTB::connectMember(
            t->signal, new vnRTB::FunctionArgMember<SignalTask&, Listener>(&l, &Listener::fired), l.client);
        EXPECT_NE(l.client.head, nullptr);
    }
    // The client outlives the task; its list must be empty, or it would still refer to connections
    // of signals that are gone.
    EXPECT_EQ(l.client.head, nullptr);
}

TEST(Task, ProcessorRunsABatchFirstInFirstOut) {
    journal().clear();
    vn::Reference<QueueProcessor> p(new QueueProcessor);
    EXPECT_FALSE(p->hasTasks());
    // Returns only when the queue is empty, since the first task starts the loop inside this call;
    // the work the spawner adds is included.
    p->addTask(new Spawner(*p));
    EXPECT_FALSE(p->hasTasks());
    EXPECT_EQ(journal(), (std::vector<std::string>{"run spawner", "run inserted second", "run inserted first",
                                                   "run added"}));
}

}  // namespace
}  // namespace task_test
