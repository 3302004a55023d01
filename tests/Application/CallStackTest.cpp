/*
 * Drives one open document through operations and tasks on a hand-set clock and checks what each
 * leaves behind: transactions, undo entries, updates, redraws and call information. The fixture
 * opens the document and then connects counters to the signals of its call stack, animation
 * manager and redraw. A test opens an operation by constructing a Context and ends it by leaving
 * the enclosing braces, so checks placed inside see the operation running and checks after the
 * brace see its result. Undo entries, updates and key clears are compared with a reading taken
 * beforehand.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Application/ANM/akANMManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Model/akDMDDocument.h"
#include "Support/TraceCapture.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akTask.h"
#include "Support/akTxnManager.h"

namespace call_stack_test {
namespace {

using akUI::Application;
using akUI::CallStack;
using akUI::Context;

// Everything the call stack and the document tell about one operation.
struct Counts {
    // The flag sent with transactionStartedSignal decides which of the first two goes up: a silent
    // transaction is never counted as an undo one.
    int undoOpened = 0, silentOpened = 0, committed = 0;
    int preUpdates = 0, preExecutes = 0;
    int redraws = 0;
};

struct CallStackTest : ::testing::Test {
    // The clock, images and factory are declared before app, so they are destroyed after it; the
    // application is handed pointers to the last two.
    app_test::FakeClock clock{0.0};
    document_test::FakeImageIO images;
    app_test::Factory factory;
    std::unique_ptr<Application> app;
    // Borrowed from the application and set once in SetUp. A test that opens another document must
    // ask the application again instead of using this pointer.
    akUI::Document* document = nullptr;
    Counts counts;
    vnRTB::Client client;

    void SetUp() override {
        app = std::make_unique<Application>(&images, &factory, new app_test::Timers, 1);
        // A failed assertion here returns at once with document still null; GoogleTest then skips
        // the test body but still runs TearDown.
        ASSERT_TRUE(app->newDocument());
        document = app->getCurrentDocument();
        CallStack& stack = *document->getCallStack();
        // Connecting after newDocument keeps whatever opening the document signals out of the
        // counts, so a test starts from zero.
        vnRTB::connectMember(
            stack.transactionStartedSignal,
            new vnRTB::FunctionArgMember<bool, CallStackTest>(this, &CallStackTest::onStarted), client);
        vnRTB::connectMember(stack.transactionCommittedSignal,
                             new vnRTB::FunctionVoidMember<CallStackTest>(this, &CallStackTest::onCommitted),
                             client);
        akANM::Manager& animation = *document->getAnimationManager();
        vnRTB::connectMember(animation.updatedSignal,
                             new vnRTB::FunctionVoidMember<CallStackTest>(this, &CallStackTest::onPreUpdate),
                             client);
        vnRTB::connectMember(animation.preExecuteSignal,
                             new vnRTB::FunctionVoidMember<CallStackTest>(this, &CallStackTest::onPreExecute),
                             client);
        vnRTB::connectMember(
            document->redraw,
            new vnRTB::FunctionArgMember<akUI::Document*, CallStackTest>(this, &CallStackTest::onRedraw),
            client);
    }
    void TearDown() override {
        // The handlers are cut off first, so signals raised while the application is torn down no
        // longer reach the fixture.
        client.disconnectAll();
        app.reset();
    }

    // The conditional picks the counter itself, not its value, so the increment lands in the
    // chosen field.
    void onStarted(bool silent) { ++(silent ? counts.silentOpened : counts.undoOpened); }
    void onCommitted() { ++counts.committed; }
    void onPreUpdate() { ++counts.preUpdates; }
    void onPreExecute() { ++counts.preExecutes; }
    void onRedraw(akUI::Document*) { ++counts.redraws; }

    akUI::UndoManager& undo() { return *document->getUndoManager(); }
    akDMD::Document& model() { return *document->getDataModel(); }
    bool transactionOpen() { return document->getTxnManager()->isTransactionOpen(); }
};

// A task of a given transaction mode whose body is a function.
class Task : public akSupport::Task {
public:
    Task(int mode, std::function<void()> body) : akSupport::Task(mode), mBody(std::move(body)) {}

protected:
    // Nothing is caught here: an exception from the body passes on to whoever runs the task, which
    // the failing-task check relies on.
    void run() override { mBody(); }

private:
    std::function<void()> mBody;
};

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The parts of the data-model document an operation may change.
struct DocumentCopy {
    // Plain addresses, neither owned nor followed. Equality therefore notices objects added,
    // removed or reordered and another current material, but not a change inside an object that
    // stays.
    std::vector<akDMD::Object*> objects;
    akDMD::Material* material;
    explicit DocumentCopy(const akDMD::Document& d)
        : objects(d.getObjects().begin(), d.getObjects().end()), material(d.getCurrentMaterial()) {}
    bool operator==(const DocumentCopy&) const = default;
};

TEST_F(CallStackTest, OperationTypesOpenStepUpdateAndRedrawAsTheirTypeSays) {
    // One row per operation type with the effects expected from it. The flags cover one operation,
    // while entries is the growth of the undo list after it has closed.
    struct Case {
        Context::OperationType type;
        bool transactionInside, animationStepped, updated, redrawn;
        int entries;  // undo entries recorded by the operation
    };
    // The interaction steps run in order, as one interaction.
    const Case cases[] = {
        {Context::Transacted, true, true, true, true, 1},
        {Context::Untransacted, false, false, false, false, 0},
        {Context::UntransactedUpdating, false, false, true, true, 0},
        {Context::ApplicationLevel, false, false, false, true, 0},
        {Context::InteractionBegin, true, true, true, true, 0},
        {Context::InteractionContinue, true, true, true, true, 0},
        {Context::InteractionEnd, true, true, true, true, 1},
    };
    // The rows share one document, so their order matters: the closing interaction row needs the
    // begin and continue rows before it. Each row is measured against readings taken at its own
    // start.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        counts = Counts();
        const int updates = document->getUpdateCount();
        const int entries = undo().entryCount();
        {
            Context context(app.get(), c.type);
            EXPECT_EQ(transactionOpen(), c.transactionInside);
            const akSupport::CallInfo* info = Application::getCurrentCallInfo();
            ASSERT_NE(info, nullptr);
            // An application-level call has call information too, but there is no data-model
            // document to be found in it.
            EXPECT_EQ(info->get<akDMD::Document>() != nullptr, c.type != Context::ApplicationLevel);
            // Only changes made inside a transaction become a step.
            if (c.transactionInside) akDMA::createDefaultMaterials();
        }
        // This alone would let two steps pass where none is expected, since both sides would be
        // false; the next check rules that out.
        EXPECT_EQ(counts.preUpdates == 1, c.animationStepped);
        EXPECT_LE(counts.preUpdates, 1);
        EXPECT_EQ(document->getUpdateCount() - updates, c.updated ? 1 : 0);
        EXPECT_EQ(counts.redraws, c.redrawn ? 1 : 0);
        // The three interaction rows each make a change yet give 0, 0 and 1: the entry appears
        // when the last one closes.
        EXPECT_EQ(undo().entryCount() - entries, c.entries);
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
        EXPECT_EQ(document->getCallStack()->getDepth(), 0);
    }
    EXPECT_FALSE(transactionOpen());
}

TEST_F(CallStackTest, OnlyTheOutermostLevelActs) {
    int entries = undo().entryCount();
    {
        // The outer type decides for the whole nest: within an untransacted call the inner
        // transacted one gets neither a transaction nor an animation step.
        Context outer(app.get(), Context::Untransacted);
        const akSupport::CallInfo* info = Application::getCurrentCallInfo();
        {
            Context inner(app.get(), Context::Transacted);
            EXPECT_EQ(document->getCallStack()->getDepth(), 2);
            EXPECT_EQ(Application::getCurrentCallInfo(), info) << "no call information of its own";
            EXPECT_FALSE(transactionOpen()) << "a type-3 call inside a type-4 call opens nothing";
        }
        EXPECT_EQ(Application::getCurrentCallInfo(), info);
    }
    // The counters only go up, so a sum of zero means that each of them is zero. The second half
    // of the test can therefore expect absolute counts.
    EXPECT_EQ(counts.undoOpened + counts.committed + counts.preUpdates, 0);
    EXPECT_EQ(undo().entryCount(), entries);

    // A type-3 call inside a type-3 call belongs to the outer undo step.
    {
        Context outer(app.get(), Context::Transacted);
        {
            Context inner(app.get(), Context::Transacted);
            akDMA::createDefaultMaterials();
        }
        // Closing the inner level must leave the transaction open, or the change that follows
        // would fall outside the outer step.
        EXPECT_TRUE(transactionOpen());
        akDMA::createDefaultMaterials();
    }
    EXPECT_EQ(counts.undoOpened, 1);
    EXPECT_EQ(counts.committed, 1);
    EXPECT_EQ(undo().entryCount(), entries + 1);
}

TEST_F(CallStackTest, ValuesReadInOneOperationAgree) {
    clock.set(10.0);
    std::unique_ptr<akANM::Interval> interval;
    {
        Context context(app.get(), Context::Transacted);
        // Created while the animation time is 10, with a length of 2. A value is the elapsed share
        // of that: at 11 it is (11 - 10) / 2 = 0.5, at 11.5 it is 0.75.
        interval = std::make_unique<akANM::Interval>(document->getAnimationManager(), 2.0, false);
    }
    clock.set(11.0);
    {
        Context context(app.get(), Context::Transacted);
        const double first = interval->getValue();
        // The clock moves on in the middle of the operation; a nested level that sampled it again
        // would read 0.75 instead of 0.5.
        clock.set(11.5);
        {
            Context nested(app.get(), Context::Transacted);
            EXPECT_EQ(interval->getValue(), first) << "the clock is sampled at the outermost level only";
        }
        EXPECT_DOUBLE_EQ(first, 0.5);
    }
    {
        Context query(app.get(), Context::Untransacted);
        // The clock already stands at 11.5, yet the value is still the one from the last step at
        // 11.
        EXPECT_DOUBLE_EQ(interval->getValue(), 0.5) << "a query does not step the clock";
    }
    {
        Context context(app.get(), Context::Transacted);
        // The next outermost transacted operation picks up the waiting time: (11.5 - 10) / 2.
        EXPECT_DOUBLE_EQ(interval->getValue(), 0.75);
    }
    Context context(app.get(), Context::Transacted);
    // Destroyed by hand while the operation is open. Left to the end of the scope it would go
    // after the context, as locals are destroyed in reverse order.
    interval.reset();
}

TEST_F(CallStackTest, TransactionModesOfTasks) {
    struct Case {
        int mode;
        bool interactionPending;  // a type-0 step left the interaction's transaction open
        // Signals expected while addTask runs; those of the operations that begin and end a
        // pending interaction are not included.
        int undoOpened, silentOpened, committed, preExecutes;
        int entries;
        bool openAfter;
    };
    const Case cases[] = {
        {0, false, 1, 0, 1, 1, 1, false},
        // The change is kept but is no undo step.
        {1, false, 0, 1, 0, 1, 0, false},
        // The pending step is committed before the task runs, which then
        // runs outside any transaction.
        {2, true, 0, 0, 1, 0, 1, false},
        // Nothing open: the clock is sampled, the animations not executed.
        {3, false, 0, 0, 0, 0, 0, false},
        {3, true, 0, 0, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pending " << c.interactionPending);
        // This context closes before the task is added, but the interaction's transaction stays
        // open behind it with one change in it.
        if (c.interactionPending) {
            Context begin(app.get(), Context::InteractionBegin);
            akDMA::createDefaultMaterials();
        }
        // Reset and measured after the pending step, so that a row sees the task's effects alone.
        // In mode 2 the one new entry is the pending step, committed on the task's account.
        counts = Counts();
        const int entries = undo().entryCount();
        const std::size_t objects = model().getObjects().size();
        bool openInside = false;
        // The body captures locals by reference and the results are read right after addTask, so
        // the test depends on the task having run by the time that call returns.
        document->addTask(new Task(c.mode, [&] {
            openInside = transactionOpen();
            // Mode 2, and mode 3 with nothing pending, find no transaction and so change nothing.
            // Mode 3 inside an interaction adds its change to the interaction's transaction.
            if (openInside) akDMA::createDefaultMaterials();
        }));
        EXPECT_EQ(counts.undoOpened, c.undoOpened);
        EXPECT_EQ(counts.silentOpened, c.silentOpened);
        EXPECT_EQ(counts.committed, c.committed);
        // Holds for all the rows: each mode steps the animation clock once, even where no
        // animation is executed.
        EXPECT_EQ(counts.preUpdates, 1);
        EXPECT_EQ(counts.preExecutes, c.preExecutes);
        EXPECT_EQ(undo().entryCount() - entries, c.entries);
        EXPECT_EQ(transactionOpen(), c.openAfter);
        if (openInside && c.mode == 1) {
            EXPECT_GT(model().getObjects().size(), objects) << "kept";
        }
        // Even a committed step leaves the interaction going until its end.
        EXPECT_EQ(document->getCallStack()->isInteractionActive(), c.interactionPending);
        // Ends the interaction so that the next row starts with no transaction open and no
        // interaction active.
        if (c.interactionPending) {
            Context end(app.get(), Context::InteractionEnd);
        }
        EXPECT_FALSE(transactionOpen());
        EXPECT_FALSE(document->getCallStack()->isInteractionActive());
    }
}

TEST_F(CallStackTest, AnInteractionIsOneUndoStep) {
    // The channel is on just for the capture and is turned off again below, so later code does not
    // inherit the setting.
    akSupport::debugChannels().channel(14)->enable(true);
    const int entries = undo().entryCount();
    const std::size_t objects = model().getObjects().size();
    std::string text;
    {
        TraceCapture capture;
        for (Context::OperationType type : {Context::InteractionBegin, Context::InteractionContinue,
                                            Context::InteractionContinue, Context::InteractionEnd}) {
            Context step(app.get(), type);
            akDMA::createDefaultMaterials();
            // Checked while the step is still open, so it holds for the last step as well: the
            // entry comes when that step closes, after this line.
            EXPECT_EQ(undo().entryCount(), entries) << "nothing recorded before the end";
        }
        // The text is copied out while the capture still exists, since the searches below run
        // after it has gone.
        text = capture.text();
    }
    akSupport::debugChannels().channel(14)->enable(false);
    EXPECT_EQ(undo().entryCount(), entries + 1);
    EXPECT_GT(model().getObjects().size(), objects);
    EXPECT_FALSE(transactionOpen());
    EXPECT_EQ(occurrences(text, "starting nested UI transaction"), 3);
    // Messages are matched letter by letter, so rewording them in the call stack means changing
    // these strings too.
    EXPECT_EQ(occurrences(text, "commiting nested UI transaction"), 3);
    const std::size_t starting = text.find("interaction starting");
    const std::size_t ending = text.find("interaction ending");
    const std::size_t ended = text.find("interaction ended");
    // These must come before the order checks: npos is the largest size_t, so a missing
    // "interaction ended" would otherwise pass as coming last.
    ASSERT_NE(starting, std::string::npos);
    ASSERT_NE(ending, std::string::npos);
    ASSERT_NE(ended, std::string::npos);
    EXPECT_LT(starting, ending);
    EXPECT_LT(ending, ended);
    EXPECT_EQ(occurrences(text, "interaction starting"), 1);
    EXPECT_TRUE(document->isModified());
}

TEST_F(CallStackTest, AnApplicationLevelCallRunsOnTheApplicationsServices) {
    const int clears = app->getTemporaryKeys()->clearCount();
    const int updates = document->getUpdateCount();
    {
        Context context(app.get(), Context::ApplicationLevel);
        // The depth is read inside the operation, where a document-level one would give 1.
        EXPECT_EQ(document->getCallStack()->getDepth(), 0) << "no call stack is entered";
        const akSupport::CallInfo* info = Application::getCurrentCallInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->get<Application>(), app.get());
        // The document's undo manager cannot be reached through the application's call
        // information.
        EXPECT_EQ(info->get<akUI::UndoManager>(), nullptr);
    }
    EXPECT_EQ(app->getTemporaryKeys()->clearCount(), clears + 1);
    EXPECT_EQ(counts.redraws, 1) << "the current document is asked to update";
    EXPECT_EQ(document->getUpdateCount(), updates);
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
}

TEST_F(CallStackTest, AnExceptionLeavesTheDocumentAsItWas) {
    {
        Context context(app.get(), Context::Transacted);  // the clock's first sample
    }
    const DocumentCopy before(model());
    const int entries = undo().entryCount();
    const double time = document->getAnimationManager()->getTime();
    const int clears = app->getTemporaryKeys()->clearCount();
    // Moves the clock ahead of the last sample, so that a failing operation which kept its time
    // step would show up as a changed time.
    clock.set(5.0);
    // The throw unwinds through the open context, whose destructor has to roll back. By then the
    // nested level has closed normally, so changes from a finished inner call and from the outer
    // call must both go.
    const auto fail = [&](Context::OperationType type) {
        Context context(app.get(), type);
        {
            Context nested(app.get(), Context::Transacted);
            akDMA::createDefaultMaterials();
        }
        akDMA::createDefaultMaterials();
        throw std::runtime_error("inside");
    };
    EXPECT_THROW(fail(Context::Transacted), std::runtime_error);
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    EXPECT_FALSE(transactionOpen());
    // The undo manager has a transaction manager of its own, which must not be left open either.
    EXPECT_FALSE(document->getUndoManager()->getUIManager()->isTransactionOpen());
    EXPECT_TRUE(DocumentCopy(model()) == before);
    EXPECT_EQ(undo().entryCount(), entries);
    EXPECT_EQ(document->getAnimationManager()->getTime(), time) << "the clock as it was";
    EXPECT_EQ(app->getTemporaryKeys()->clearCount(), clears + 1) << "the call information was discarded";
    EXPECT_EQ(document->getCallStack()->getDepth(), 0);
    EXPECT_FALSE(document->isModified());

    // A failing interaction step abandons the interaction.
    {
        Context begin(app.get(), Context::InteractionBegin);
        // This step succeeds and closes, yet its change must vanish too: the copy compared below
        // was taken before the interaction began.
        akDMA::createDefaultMaterials();
    }
    EXPECT_THROW(fail(Context::InteractionContinue), std::runtime_error);
    EXPECT_FALSE(document->getCallStack()->isInteractionActive());
    EXPECT_FALSE(transactionOpen());
    EXPECT_TRUE(DocumentCopy(model()) == before);

    // A failing task, also when it runs inside an operation.
    EXPECT_THROW(document->addTask(new Task(0,
                                            [&] {
                                                akDMA::createDefaultMaterials();
                                                // The exception has to come out of addTask with its
                                                // type intact after the change made just before it
                                                // is undone.
                                                throw std::runtime_error("task");
                                            })),
                 std::runtime_error);
    EXPECT_FALSE(transactionOpen());
    EXPECT_TRUE(DocumentCopy(model()) == before);
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);

    // The next operation runs as usual, the clock moving on to the present.
    {
        Context context(app.get(), Context::Transacted);
        akDMA::createDefaultMaterials();
        EXPECT_DOUBLE_EQ(document->getAnimationManager()->getTime(), 5.0);
    }
    // Measured from before the first failure, so it also shows that none of the failed operations
    // left an entry.
    EXPECT_EQ(undo().entryCount(), entries + 1);
}

TEST_F(CallStackTest, TheGuardSetsTheCallInformationAsideForTheDocumentsOwn) {
    // Stays open to the end of the test, so its call information still exists when the last check
    // compares the pointer.
    Context outer(app.get(), Context::ApplicationLevel);
    const akSupport::CallInfo* applications = Application::getCurrentCallInfo();
    {
        akUI::CallInfoGuard guard(app.get());
        guard.enter();
        // With the outer information set aside, nothing is current until some call builds its own.
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
        const akSupport::CallInfo* seen = nullptr;
        // seen stays null if the task does not run or finds no call information. Afterwards it is
        // compared by address and never followed, because that information may be gone.
        document->addTask(new Task(3, [&] { seen = Application::getCurrentCallInfo(); }));
        ASSERT_NE(seen, nullptr);
        EXPECT_NE(seen, applications) << "the task built the document's own";
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    }
    EXPECT_EQ(Application::getCurrentCallInfo(), applications) << "brought back when the guard goes";
}

// Records what holds at the moment the signal arrives, for the test to check later. Without
// current call information both flags end up false.
struct SetUpProbe {
    bool borrowed = false;  // the announcing task ran on the set-up's call information
    bool hasDocument = false;
    void onNew(akUI::Document* document) {
        const akSupport::CallInfo* info = Application::getCurrentCallInfo();
        // Compares addresses: the call stack must hold the very object that is current, not an
        // equal one.
        borrowed = info && document->getCallStack()->getCallInfo() == info;
        hasDocument = info && info->get<akDMD::Document>() == document->getDataModel();
    }
};

TEST_F(CallStackTest, TheSetUpsBatchRunsOnTheSetUpsCallInformation) {
    SetUpProbe probe;
    vnRTB::Client probeClient;
    vnRTB::connectMember(
        app->newDocumentSignal,
        new vnRTB::FunctionArgMember<akUI::Document*, SetUpProbe>(&probe, &SetUpProbe::onNew), probeClient);
    ASSERT_TRUE(app->newDocument());
    EXPECT_TRUE(probe.borrowed);
    EXPECT_TRUE(probe.hasDocument);
    // The fixture's pointer was taken before this second newDocument, so the current document is
    // fetched anew.
    akUI::Document* now = app->getCurrentDocument();
    EXPECT_EQ(now->getCallStack()->getCallInfo(), nullptr) << "forgotten at the end of the set-up";
    // Kept open until the test ends, because the two checks below need the call information of a
    // running operation.
    Context context(app.get(), Context::Untransacted);
    EXPECT_NE(now->getCallStack()->getCallInfo(), nullptr) << "the first operation builds its own";
    EXPECT_EQ(now->getCallStack()->getCallInfo(), Application::getCurrentCallInfo());
}

}  // namespace
}  // namespace call_stack_test
