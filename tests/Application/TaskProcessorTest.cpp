/*
 * Checks in which order a task processor runs its tasks, which signals surround them, what a
 * throwing or unrun task leaves behind, and what the ready-made tasks carry. The test tasks and
 * the signal listener write into one shared list of strings, so a whole run can be compared as a
 * single sequence. A new processor holds its tasks until processTasks is first called; after that,
 * adding to an idle processor runs the task before the call returns. The last test sends tasks
 * through a whole application and counts a document's redraws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Application/EV/akEVEvent.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUITaskProcessor.h"
#include "ApplicationSupport.h"

namespace task_processor_test {
namespace {

using akUI::BuiltinTask;
using akUI::TaskProcessor;

using Log = std::vector<std::string>;

// Logs its run under its name, then does what it is given.
class Named : public akSupport::Task {
public:
    // The log is kept by reference and written to even by the destructor, so it has to outlive the
    // task. The tests declare it before the processor for that reason.
    Named(Log& log, std::string name, std::function<void()> body = {})
        : akSupport::Task(3), mLog(log), mName(std::move(name)), mBody(std::move(body)) {}
    // The space in this entry is what lets runs leave it out, so task names themselves must
    // contain no space.
    ~Named() override { mLog.push_back("free " + mName); }
    const std::string& name() const { return mName; }

protected:
    void run() override {
        // The name goes in before the body runs, so a task that throws still shows up as having
        // run.
        mLog.push_back(mName);
        if (mBody) mBody();
    }

private:
    Log& mLog;
    std::string mName;
    std::function<void()> mBody;
};

// The returned reference is the first one to the task, so "free" appears in the log as soon as the
// processor and the caller have let go.
vn::Reference<akSupport::Task> named(Log& log, const char* name, std::function<void()> body = {}) {
    return vn::Reference<akSupport::Task>(new Named(log, name, std::move(body)));
}

// Records the processor's signals in the same log.
struct Listener {
    Log& log;
    vnRTB::Client client;
    // The slots keep a pointer to this listener, so it must stay where it is while its client is
    // connected.
    explicit Listener(Log& l, TaskProcessor& p) : log(l) {
        using Task = vn::Reference<akSupport::Task>;
        vnRTB::connectMember(p.batchStartSignal,
                             new vnRTB::FunctionVoidMember<Listener>(this, &Listener::start), client);
        vnRTB::connectMember(p.preExecuteSignal,
                             new vnRTB::FunctionArgMember<Task, Listener>(this, &Listener::pre), client);
        vnRTB::connectMember(p.postExecuteSignal,
                             new vnRTB::FunctionArgMember<Task, Listener>(this, &Listener::post), client);
        vnRTB::connectMember(p.batchEndSignal, new vnRTB::FunctionVoidMember<Listener>(this, &Listener::end),
                             client);
        vnRTB::connectMember(p.batchAbandonedSignal,
                             new vnRTB::FunctionVoidMember<Listener>(this, &Listener::abandoned), client);
    }
    static std::string name(const vn::Reference<akSupport::Task>& task) {
        const Named* n = dynamic_cast<const Named*>(task.get());
        // A processor also runs a task of its own, which is not a Named one and gets this fixed
        // name.
        return n ? n->name() : "builtin";
    }
    void start() { log.push_back("batch start"); }
    void pre(vn::Reference<akSupport::Task> task) { log.push_back("pre " + name(task)); }
    void post(vn::Reference<akSupport::Task> task) { log.push_back("post " + name(task)); }
    void end() { log.push_back("batch end"); }
    void abandoned() { log.push_back("abandoned"); }
};

// Without the frees, whose moment depends on who else holds the task.
Log held(const Log& log) {
    // The position 0 given to rfind restricts the match to the start of the entry.
    Log out;
    for (const std::string& line : log)
        if (line.rfind("free ", 0) != 0) out.push_back(line);
    return out;
}

// Only the runs, in order.
Log runs(const Log& log) {
    // An entry without a space counts as a run. "abandoned" has none either, so a log that may
    // hold it is cleared before it is passed here.
    Log out;
    for (const std::string& line : log)
        if (line.find(' ') == std::string::npos) out.push_back(line);
    return out;
}

TEST(TaskProcessor, InsertedTasksRunRightAfterTheRunningOneAddedOnesAtTheBack) {
    Log log;
    vn::Reference<TaskProcessor> processor(new TaskProcessor);
    // While R runs, the queue holds Q. The adds make it Q, A, B; C then goes to the front, and D
    // goes behind C, not before it, giving C, D, Q, A, B. Inserted tasks thus keep the order in
    // which they were inserted.
    processor->addTask(named(log, "R", [&] {
        processor->addTask(named(log, "A"));
        processor->addTask(named(log, "B"));
        processor->insertTask(named(log, "C"));
        processor->insertTask(named(log, "D"));
        EXPECT_TRUE(processor->hasTasks());
    }));
    processor->addTask(named(log, "Q"));
    EXPECT_TRUE(runs(log).empty()) << "held until the set-up's processTasks";
    processor->processTasks();
    EXPECT_EQ(runs(log), (Log{"R", "C", "D", "Q", "A", "B"}));
    EXPECT_FALSE(processor->hasTasks());
}

TEST(TaskProcessor, SignalsBracketEveryTaskAndBatch) {
    Log log;
    vn::Reference<TaskProcessor> processor(new TaskProcessor);
    Listener listener(log, *processor);
    // This first call also opens the processor: the adds below run at once because of it.
    processor->processTasks();  // the placeholder's batch
    EXPECT_EQ(log, (Log{"batch start", "pre builtin", "post builtin", "batch end"}));
    log.clear();
    processor->addTask(named(log, "T", [&] { processor->addTask(named(log, "U")); }));
    // U is added while T runs, so it joins the running batch: a single start and end enclose both
    // tasks, and U's signals begin only after T's have ended.
    EXPECT_EQ(held(log), (Log{"batch start", "pre T", "T", "post T", "pre U", "U", "post U", "batch end"}))
        << "run inside the add, one batch";
    log.clear();
    processor->insertTask(named(log, "V"));
    EXPECT_EQ(runs(log), (Log{"V"})) << "an insert into an idle processor runs too";
}

TEST(TaskProcessor, AFailedTaskLeavesTheRestQueuedForTheNextBatch) {
    Log log;
    vn::Reference<TaskProcessor> processor(new TaskProcessor);
    // Called before the listener exists, so the processor's first batch leaves nothing in the log.
    processor->processTasks();
    Listener listener(log, *processor);
    // The exception passes through addTask to the caller. X has queued Y before it throws, so
    // there is a task left whose fate can be checked.
    EXPECT_THROW(processor->addTask(named(log, "X",
                                          [&] {
                                              processor->addTask(named(log, "Y"));
                                              throw std::runtime_error("X");
                                          })),
                 std::runtime_error);
    // The running state has to be cleared on failure too; a processor that still seemed busy would
    // only queue later tasks and not start them.
    EXPECT_FALSE(processor->isRunning());
    EXPECT_TRUE(processor->hasTasks()) << "Y waits";
    EXPECT_EQ(std::count(log.begin(), log.end(), "abandoned"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "free X"), 1) << "the failed task is not kept to fail again";
    log.clear();
    processor->addTask(named(log, "Z"));
    // Z starts the new batch, but Y has waited longer and runs first.
    EXPECT_EQ(runs(log), (Log{"Y", "Z"}));
    EXPECT_FALSE(processor->hasTasks());
}

TEST(TaskProcessor, DestroyingItReleasesQueuedTasksUnrun) {
    // Declared outside the scope because the tasks write to it while the processor is being
    // destroyed.
    Log log;
    {
        vn::Reference<TaskProcessor> processor(new TaskProcessor);
        Listener listener(log, *processor);
        processor->addTask(named(log, "A"));
        processor->addTask(named(log, "B"));
        // From here on the log can gain entries from the tasks alone.
        listener.client.disconnectAll();
        log.push_back("|");
    }
    // The mark comes first, so nothing ran or signalled before the processor went. The tasks are
    // then freed in the order they were added, without their names logged as runs.
    EXPECT_EQ(log, (Log{"|", "free A", "free B"}));
}

TEST(BuiltinTask, CreatorsGiveKindModeAndPayload) {
    struct Case {
        // The creators take different arguments, so each row wraps its call in a function of one
        // shape.
        std::function<void(vn::Reference<akSupport::Task>&)> create;
        int kind, mode;
        const char* name;
        int first, second;
    };
    // A creator that takes no sizes leaves both numbers at -1, and one that takes no name leaves
    // it empty.
    const Case cases[] = {
        {[](auto& t) { BuiltinTask::createNoOpTask(t); }, 0, 3, "", -1, -1},
        {[](auto& t) { BuiltinTask::createTouchEventTask(t, nullptr); }, 1, 3, "", -1, -1},
        {[](auto& t) { BuiltinTask::createResizeTask(t, 320, 480); }, 2, 3, "", 320, 480},
        {[](auto& t) { BuiltinTask::createInvokeToolTask(t, "Fab"); }, 4, 0, "Fab", -1, -1},
        {[](auto& t) { BuiltinTask::createUndoTask(t); }, 5, 2, "", -1, -1},
        {[](auto& t) { BuiltinTask::createRedoTask(t); }, 6, 2, "", -1, -1},
        {[](auto& t) { BuiltinTask::createSaveTask(t, 256, 256); }, 7, 2, "", 256, 256},
        {[](auto& t) { BuiltinTask::createSaveAsTask(t, "p.plyx", 238, 238); }, 8, 2, "p.plyx", 238, 238},
        {[](auto& t) { BuiltinTask::createResignActiveTask(t); }, 10, 3, "", -1, -1},
        {[](auto& t) { BuiltinTask::createBecomeActiveTask(t); }, 11, 3, "", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        vn::Reference<akSupport::Task> task;
        c.create(task);
        const BuiltinTask* b = dynamic_cast<const BuiltinTask*>(task.get());
        ASSERT_NE(b, nullptr);
        // The caller's reference is the sole one: a creator keeps none for itself.
        EXPECT_EQ(task->referenceCount(), 1);
        EXPECT_EQ(b->getKind(), c.kind);
        EXPECT_EQ(b->operationType(), c.mode);
        EXPECT_EQ(b->getName(), vnString::CString(c.name));
        EXPECT_EQ(b->getFirst(), c.first);
        EXPECT_EQ(b->getSecond(), c.second);
        EXPECT_FALSE(b->getFlag());
        EXPECT_EQ(b->getEvent(), nullptr);
    }
}

TEST(BuiltinTask, ATouchTaskKeepsItsOwnCopyOfTheEvent) {
    vn::Reference<akEV::Event> hosts(new akEV::Event(8));
    vn::Reference<akSupport::Task> task;
    BuiltinTask::createTouchEventTask(task, hosts.get());
    const BuiltinTask& b = static_cast<const BuiltinTask&>(*task);
    ASSERT_NE(b.getEvent(), nullptr);
    EXPECT_NE(b.getEvent(), hosts.get());
    // Changing the sender's event after the task was made must not reach the task, whose copy
    // keeps the 8 it was created with.
    hosts->type = 3;
    EXPECT_EQ(b.getEvent()->type, 8);
}

TEST(BuiltinTask, ResignAndBecomeActiveStopAndResumeRedraws) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document* document = app.getCurrentDocument();
    EXPECT_GE(document->getUpdateCount(), 1) << "the set-up's first batch updates the new document";
    int redraws = 0;
    struct Counter {
        int& n;
        void note(akUI::Document*) { ++n; }
    } counter{redraws};
    vnRTB::Client client;
    vnRTB::connectMember(document->redraw,
                         new vnRTB::FunctionArgMember<akUI::Document*, Counter>(&counter, &Counter::note),
                         client);
    vn::Reference<akSupport::Task> task;
    BuiltinTask::createResignActiveTask(task);
    app.addTask(task);
    EXPECT_FALSE(document->isActive());
    // Reset after the resign task, so that redraws up to this point do not count. The empty
    // operation that follows would redraw an active document when it closes.
    redraws = 0;
    { akUI::Context context(&app, akUI::Context::Transacted); }
    EXPECT_EQ(redraws, 0);
    // The same reference is used again; the creator puts the new task in place of the old one.
    BuiltinTask::createBecomeActiveTask(task);
    app.addTask(task);
    EXPECT_TRUE(document->isActive());
    EXPECT_EQ(redraws, 1) << "the become-active task's own level redraws";
}

}  // namespace
}  // namespace task_processor_test
