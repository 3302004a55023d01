/*
 * Checks undo and redo at three levels: a fixture with one cell on each transaction manager,
 * random sequences compared with a vector, and a whole application with documents and tasks. An
 * operation runs from startTransaction to commitTransaction, or for the lifetime of a Transacted
 * context, and one that changes something adds an entry holding an interface state and a document
 * state. Undo and redo move the current entry, and the tests read the cells or the data model to
 * see which states are in force. Signals and captured traces show the side effects that values
 * alone do not.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Model/akDMDDocument.h"
#include "Geom/vnGeomMesh.h"
#include "Support/TraceCapture.h"
#include "Support/TxnTestObjects.h"
#include "Support/akDebug.h"

namespace undo_manager_test {
namespace {

using akUI::UndoManager;

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An undo manager with one cell on each manager, made before recording
// starts.
struct UndoTest : ::testing::Test {
    // Declared before the cells because they are built on its two managers; members are destroyed
    // in reverse, so the cells go while the managers still exist.
    UndoManager undo{new akTXN::Manager};
    txntest::Cell document{*undo.getDocumentManager(), 1, 0};
    txntest::Cell ui{*undo.getUIManager(), 2, 0};
    std::vector<akTXN::State*> erased;
    vnRTB::Client client;

    void SetUp() override {
        // Enabling records the first entry, with both cells at 0. After n commits the queue
        // therefore holds n + 1 entries as long as no limit applies.
        undo.enable(true);
        vnRTB::connectMember(undo.getUndoQueue().stateErasedSignal,
                             new vnRTB::FunctionArgMember<akTXN::State*, UndoTest>(this, &UndoTest::onErased),
                             client);
    }
    void onErased(akTXN::State* state) { erased.push_back(state); }

    void commit(int value) {
        undo.startTransaction();
        document.set(value);
        undo.commitTransaction();
    }
    void commitUI(int value) {
        undo.startTransaction();
        ui.set(value);
        undo.commitTransaction();
    }
    // Undoes down to the oldest entry and returns the number of steps, which is one less than the
    // entries up to the current one. The document stays at that oldest entry, so a check of its
    // value afterwards shows how far back the queue reaches.
    int undos() {
        int n = 0;
        while (undo.canUndo()) {
            undo.undo();
            ++n;
        }
        return n;
    }
};

// Turns trace channel 15 on for one scope. The tests declare it before the TraceCapture, so the
// capture ends first and the channel is switched off after it.
struct Channel15 {
    Channel15() { akSupport::debugChannels().channel(15)->enable(true); }
    ~Channel15() { akSupport::debugChannels().channel(15)->enable(false); }
};

TEST_F(UndoTest, TheCountLimitIncludesTheCurrentEntry) {
    undo.setUndoLimit(10);
    std::vector<std::string> traces;
    // Each commit gets its own capture, so traces[i] belongs to commit i + 1 and can be matched
    // with the queue length at that moment.
    for (int i = 1; i <= 11; ++i) {
        Channel15 on;
        TraceCapture capture;
        commit(i);
        traces.push_back(capture.text());
    }
    // The first entry came with enable: commit 9 records the tenth.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(occurrences(traces[i], "undo memory used: "), 1) << i;
        EXPECT_EQ(occurrences(traces[i], "erased"), 0) << i;
    }
    // Commit 9 brings the queue to 10 entries, exactly the limit: the erasing pass reports itself
    // but finds nothing to remove. Commit 10 makes 11 entries, and one goes.
    EXPECT_NE(traces[8].find("erased 0 undo states, used: "), std::string::npos) << traces[8];
    EXPECT_NE(traces[8].find(" bytes, undos: 10"), std::string::npos);
    EXPECT_NE(traces[9].find("erased 1 undo states, used: "), std::string::npos) << traces[9];
    EXPECT_NE(traces[10].find(" bytes, undos: 10"), std::string::npos);
    EXPECT_EQ(undo.entryCount(), 10);
    // Ten entries allow nine undos. Values 0 and 1 were erased, so the entries run from 2 to 11
    // and the walk ends at 2.
    EXPECT_EQ(undos(), 9);
    EXPECT_EQ(document.value, 2) << "the two oldest entries are gone";
}

TEST_F(UndoTest, LimitsNeverEraseTheCurrentEntryOrTheRedoBranch) {
    // Gives the entries 0, 1, 2, 3, 4. The two undos below make 2 the current one, with 0 and 1
    // before it and 3 and 4 as the redo branch.
    for (int i = 1; i <= 4; ++i) commit(i);
    undo.undo();
    undo.undo();
    ASSERT_EQ(document.value, 2);
    undo.setUndoLimit(1);
    undo.setMemoryLimit(0);
    // Setting a limit erases nothing by itself; that happens at a commit or with this call. Even a
    // count limit of 1 and a memory limit of 0 leave the entries 2, 3 and 4, since just those
    // before the current one may go.
    undo.enforceLimits();
    EXPECT_EQ(undo.entryCount(), 3) << "the entries before the current one go, oldest first";
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    undo.redo();
    EXPECT_EQ(document.value, 4);
    // With the memory limit alone, a new entry still leaves the current one.
    undo.setUndoLimit(100);
    // The memory limit of 0 is still in force, so the commit removes 2, 3 and 4 and leaves the new
    // entry alone, although the count limit would allow 100.
    commit(5);
    EXPECT_EQ(undo.entryCount(), 1);
    EXPECT_EQ(document.value, 5);
}

TEST_F(UndoTest, ACommitAfterUndosDropsTheRedoBranchSignallingUnsharedStates) {
    // The entries, as interface and document values, become (0,0), (0,1), (1,1) and (1,2).
    commit(1);
    commitUI(1);  // shares the document state of the entry before
    commit(2);
    // Kept for comparison alone: the commit of 7 drops the entry that holds this state, so the
    // pointer must not be followed after that.
    const akTXN::State* last = undo.currentEntry()->documentState.get();
    undo.undo();
    undo.undo();
    EXPECT_EQ(document.value, 1);
    EXPECT_EQ(ui.value, 0);
    // Commits from (0,1), which drops (1,1) and (1,2). The document state of (1,1) is shared with
    // the current entry and survives, so the one signal is for the state with value 2. The
    // interface state that both dropped entries held is not signalled. Start, 1 and 7 remain.
    commit(7);
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased[0], last);
    EXPECT_EQ(undo.entryCount(), 3);
    EXPECT_FALSE(undo.canRedo());
    const int entries = undo.entryCount();

    // An operation that changes nothing records nothing.
    erased.clear();
    int statuses = 0;
    struct Count {
        int& n;
        void note() { ++n; }
    } count{statuses};
    // Connected after the commits above, so the count covers nothing but the empty operation that
    // follows.
    vnRTB::connectMember(undo.getUndoQueue().statusChangedSignal,
                         new vnRTB::FunctionVoidMember<Count>(&count, &Count::note), client);
    undo.startTransaction();
    undo.commitTransaction();
    EXPECT_EQ(undo.entryCount(), entries);
    EXPECT_TRUE(erased.empty());
    EXPECT_EQ(statuses, 0);
}

// A push may be handed an entry of the very redo branch it drops: the new
// entry and the signal carry those states, not what the branch left behind.
TEST_F(UndoTest, PushingAStateOfTheDroppedBranchKeepsIt) {
    commit(1);
    commit(2);
    commit(3);
    akUI::UndoQueue& queue = undo.getUndoQueue();
    // Points at the entry for 3. The two undos make 1 the current entry, which puts this one at
    // the end of the redo branch.
    const akUI::UndoQueue::Position last = queue.last();
    // Saved before the push, because the entry that last refers to is among those the push drops
    // and last is of no use after it.
    akTXN::State* const pushed = last->documentState.get();
    undo.undo();
    undo.undo();
    const int entries = queue.size();
    struct Seen {
        std::vector<akTXN::State*> states;
        void note(akTXN::State* state) { states.push_back(state); }
    } seen;
    vnRTB::connectMember(queue.currentChangedSignal,
                         new vnRTB::FunctionArgMember<akTXN::State*, Seen>(&seen, &Seen::note), client);
    // The arguments belong to an entry that this very call removes, so the push has to take hold
    // of both states before it clears the branch. Of the four entries 0, 1, 2, 3 the last two go
    // and one is added, leaving three.
    queue.push(last->uiState, last->documentState);
    ASSERT_EQ(seen.states.size(), 1u);
    EXPECT_EQ(seen.states[0], pushed);
    EXPECT_EQ(queue.current()->documentState.get(), pushed);
    EXPECT_EQ(queue.size(), entries - 1);  // two dropped, one pushed
}

TEST_F(UndoTest, TracesTellTheStatesOfEachStep) {
    commit(1);
    const UndoManager::UndoState* entry = undo.currentEntry();
    char now[64];
    // Formats the state ids of the entry for value 1 before anything else runs. The undo further
    // down must return to that entry, so its trace has to show the same two ids after the step.
    std::snprintf(now, sizeof now, "      after: (%d,%d)", entry->uiState->id(), entry->documentState->id());
    std::string text;
    {
        Channel15 on;
        TraceCapture capture;
        undo.startTransaction();
        document.set(2);
        undo.commitTransaction();
        undo.undo();
        // Copied out while the capture is alive, since both the capture and the channel end with
        // this block.
        text = capture.text();
    }
    EXPECT_NE(text.find("startTransaction\n"), std::string::npos) << text;
    EXPECT_NE(text.find("commitTransaction: ("), std::string::npos) << text;
    EXPECT_NE(text.find("Undo: before: ("), std::string::npos) << text;
    EXPECT_NE(text.find(now), std::string::npos) << text;
    EXPECT_EQ(document.value, 1);
}

TEST_F(UndoTest, UndoingPastATool_sStartLeavesTheToolAndOneRedoRestoresItsWork) {
    // Invoking the tool: the mark, then the invocation's own change.
    undo.startTransaction();
    // The mark is set inside the open transaction, so it belongs to the same operation as the
    // change the invocation makes.
    undo.markToolStart();
    ui.set(1);
    undo.commitTransaction();
    for (int v : {10, 11, 12}) commit(v);
    // Inside the tool each undo is an ordinary single step. The last one reaches the invocation's
    // own entry, where the document is 0 and the interface cell is still 1.
    for (int v : {11, 10, 0}) {
        undo.undo();
        EXPECT_EQ(document.value, v);
    }
    EXPECT_EQ(ui.value, 1) << "still in the tool";
    std::string text;
    int toolUndone = 0;
    struct Count {
        int& n;
        void note() { ++n; }
    } count{toolUndone};
    vnRTB::connectMember(undo.toolUndoneSignal, new vnRTB::FunctionVoidMember<Count>(&count, &Count::note),
                         client);
    {
        Channel15 on;
        TraceCapture capture;
        // This fourth undo crosses the mark. The five entries, namely the start, the invocation
        // and the values 10, 11 and 12, shrink to two, which is why a single redo below goes
        // straight to 12 and nothing is left to redo after it.
        undo.undo();
        text = capture.text();
    }
    EXPECT_NE(text.find("      undoing out of tool"), std::string::npos) << text;
    EXPECT_EQ(toolUndone, 1);
    EXPECT_EQ(document.value, 0);
    EXPECT_EQ(undo.entryCount(), 2) << "the mark and the tool's last state";
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(document.value, 12) << "the tool's steps are one";
    EXPECT_FALSE(undo.canRedo());
}

// Commits, undos, redos and limit changes against a plain model of the
// entries: the document is at the model's state after every step.
TEST(UndoModel, SeededSequencesMatchAPlainModel) {
    for (unsigned seed = 1; seed <= 500; ++seed) {
        // Names the seed in a failure message. The standard fixes the numbers mt19937 gives for a
        // seed, and the draws are reduced with a plain remainder instead of a library
        // distribution, so a failing sequence can be repeated elsewhere.
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        UndoManager undo(new akTXN::Manager);
        txntest::Cell cell(*undo.getDocumentManager(), 1, 0);
        undo.enable(true);
        // Holds the document value of each entry, oldest first, with current as the index of the
        // one in force. The 0 is the entry recorded by enable.
        std::vector<int> model{0};
        std::size_t current = 0;
        // The model starts with no effective limit: 40 steps make at most 41 entries.
        int limit = 2147483647;
        int next = 1;
        for (int step = 0; step < 40; ++step) {
            switch (random() % 7) {
                case 0:
                case 1:
                case 2: {
                    undo.startTransaction();
                    // Values rise by one and are not reused, so each entry in the model is
                    // distinct and landing on the wrong one shows in the cell.
                    cell.set(next);
                    undo.commitTransaction();
                    // A commit drops the redo branch first: with entries 0, 1, 2, 3 and current at
                    // 1 this keeps 0 and 1, and the new value follows them.
                    model.resize(current + 1);
                    model.push_back(next++);
                    current = model.size() - 1;
                    // The new entry is now both the last and the current one. Erasing from the
                    // front moves its index down by one each time, and the test on current keeps
                    // it from being erased itself.
                    while (current > 0 && static_cast<int>(model.size()) > limit) {
                        model.erase(model.begin());
                        --current;
                    }
                    break;
                }
                case 3:
                case 4:
                    undo.undo();
                    // At the oldest entry an undo does nothing, and at the newest a redo does
                    // nothing; the model mirrors both by leaving its index alone.
                    if (current > 0) --current;
                    break;
                case 5:
                    undo.redo();
                    if (current + 1 < model.size()) ++current;
                    break;
                default:
                    // Picks a limit from 1 to 8. The model is not trimmed here, because a lower
                    // limit takes effect at the next commit and the entry count must stay as it is
                    // until then.
                    limit = 1 + static_cast<int>(random() % 8);
                    undo.setUndoLimit(limit);
                    break;
            }
            ASSERT_EQ(cell.value, model[current]) << "step " << step;
            ASSERT_EQ(undo.entryCount(), static_cast<int>(model.size()));
            ASSERT_EQ(undo.canUndo(), current > 0);
            ASSERT_EQ(undo.canRedo(), current + 1 < model.size());
        }
    }
}

TEST(UndoTasks, UndoAndRedoTasksWalkTheDocumentsEntries) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document* document = app.getCurrentDocument();
    const std::size_t objects = document->getDataModel()->getObjects().size();
    int statuses = 0, undoStatuses = 0;
    struct Count {
        int& n;
        void note(akUI::Document*) { ++n; }
    } status{statuses}, undoStatus{undoStatuses};
    vnRTB::Client client;
    vnRTB::connectMember(document->statusChanged,
                         new vnRTB::FunctionArgMember<akUI::Document*, Count>(&status, &Count::note), client);
    vnRTB::connectMember(document->undoStatusChanged,
                         new vnRTB::FunctionArgMember<akUI::Document*, Count>(&undoStatus, &Count::note),
                         client);
    {
        // The context commits when it leaves this block, so the braces decide when the entry and
        // the signals appear. The checks have to come after them.
        akUI::Context context(&app, akUI::Context::Transacted);
        akDMA::createDefaultMaterials();
    }
    EXPECT_TRUE(document->isModified());
    EXPECT_EQ(statuses, 1);
    EXPECT_EQ(undoStatuses, 1);
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createUndoTask(task);
    // The checks below follow at once, so they depend on the task having run by the time addTask
    // returns.
    app.addTask(task);
    EXPECT_EQ(document->getDataModel()->getObjects().size(), objects);
    // Going back to the entry the new document started with clears the modified mark; the redo
    // sets it again.
    EXPECT_FALSE(document->isModified());
    EXPECT_EQ(statuses, 2);
    akUI::BuiltinTask::createRedoTask(task);
    app.addTask(task);
    EXPECT_GT(document->getDataModel()->getObjects().size(), objects);
    EXPECT_TRUE(document->isModified());
}

// The pipeline controller lives on the interface's manager; its switches and
// the document's changes of one operation are one undo step.
TEST(UndoTasks, PipelineSwitchesAreUndoneWithTheDocumentsChanges) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document* document = app.getCurrentDocument();
    // The stages are shared by the whole process, so they are saved here and put back at the end
    // for later tests.
    const akDMA::PipelineStages stages = akDMA::pipelineStages();
    akDMA::pipelineStages() = akDMA::PipelineStages();  // nothing is sliced here
    // A closed cube.
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8));
    // Bit k of the vertex number is its coordinate k: vertex 5, binary 101, lies at (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) mesh->getVertices()[3 * i + k] = float((i >> k) & 1);
    // Two triangles for each side, wound counter-clockwise as seen from outside. For instance {0,
    // 2, 1} lies in the plane z = 0 and its normal points along -z.
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    mesh->setNumTriangles(12);
    for (int t = 0; t < 12; ++t)
        mesh->getTriangles()[t] = vnGeom::MeshTriangle(faces[t][0], faces[t][1], faces[t][2]);
    akDMA::FabPipeline* pipeline = nullptr;
    {
        akUI::Context context(&app, akUI::Context::Transacted);
        pipeline = akDMA::createFabObjects(mesh);
    }
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->manager(), document->getUndoManager()->getUIManager());
    // These baselines are taken after the objects were created, so they describe the entry that
    // the undo must come back to.
    const int enabled = pipeline->getEnabledStages();
    const std::size_t objects = document->getDataModel()->getObjects().size();
    const int entries = document->getUndoManager()->entryCount();
    {
        // One context spans a switch on the interface's manager and new objects in the document.
        // Their common commit must add a single entry, not one for each manager.
        akUI::Context context(&app, akUI::Context::Transacted);
        pipeline->disableStages(akDMA::FabPipeline::Layout);
        akDMA::createDefaultMaterials();
    }
    EXPECT_EQ(document->getUndoManager()->entryCount(), entries + 1) << "one step";
    const int disabled = pipeline->getEnabledStages();
    // Stops here if the switch had no effect, since the undo and redo checks below would then
    // prove nothing.
    ASSERT_NE(disabled, enabled);
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createUndoTask(task);
    app.addTask(task);
    EXPECT_EQ(pipeline->getEnabledStages(), enabled);
    EXPECT_EQ(document->getDataModel()->getObjects().size(), objects);
    akUI::BuiltinTask::createRedoTask(task);
    app.addTask(task);
    EXPECT_EQ(pipeline->getEnabledStages(), disabled);
    EXPECT_GT(document->getDataModel()->getObjects().size(), objects);
    akDMA::pipelineStages() = stages;
}

// The open document's queue takes its limits from the environment when the
// document is made.
TEST(UndoLimits, TheOpenDocumentTakesItsLimitsFromTheEnvironment) {
    struct Case {
        const char* entries;  // AK_UNDO_LIMIT; null: unset
        const char* bytes;    // AK_UNDO_MEMORY_LIMIT; null: unset
        int entryLimit;
        unsigned byteLimit;
    };
    // Unset, zero and unreadable text all lead to the defaults of 10 entries and 10485760 bytes,
    // which is 10 * 1024 * 1024. A usable number replaces just its own limit.
    const Case cases[] = {
        {nullptr, nullptr, 10, 10485760u},
        {"0", "0", 10, 10485760u},
        {"abc", "abc", 10, 10485760u},
        {"25", nullptr, 25, 10485760u},
    };
    const auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.entries ? c.entries : "unset") + "/" + (c.bytes ? c.bytes : "unset");
        // Both variables have to be in place before newDocument, because a document that already
        // exists keeps the limits it was made with.
        put("AK_UNDO_LIMIT", c.entries);
        put("AK_UNDO_MEMORY_LIMIT", c.bytes);
        document_test::FakeImageIO images;
        app_test::Factory factory;
        akUI::Application app(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app.newDocument()) << label;
        akUI::Document* document = app.getCurrentDocument();
        UndoManager* undo = document->getUndoManager();
        EXPECT_EQ(undo->getUndoLimit(), c.entryLimit) << label;
        EXPECT_EQ(undo->getMemoryLimit(), c.byteLimit) << label;
        txntest::Cell* cell = nullptr;
        {
            akUI::Context context(&app, akUI::Context::Transacted);
            cell = new txntest::Cell(*document->getTxnManager(), 1, 0);
        }
        // Thirty operations exceed the larger limit of 25 as well as the default of 10, so in each
        // case the entry count must settle at the limit itself.
        for (int i = 1; i <= 30; ++i) {
            akUI::Context context(&app, akUI::Context::Transacted);
            cell->set(i);
        }
        EXPECT_EQ(undo->entryCount(), c.entryLimit) << label;
        // The test owns the cell and deletes it while the application, and with it the manager the
        // cell was built on, is still alive.
        delete cell;
    }
    unsetenv("AK_UNDO_LIMIT");
    unsetenv("AK_UNDO_MEMORY_LIMIT");
}

}  // namespace
}  // namespace undo_manager_test
