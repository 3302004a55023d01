/*
 * Drives an akUI::Document through the application and checks the order in which it builds,
 * updates and closes its parts, and how the modified flag, the file name, the tool and the
 * clipping planes follow. The tests share the OpenDocument fixture, which opens a document before
 * the test body runs. Work is done inside a Context, whose end triggers the update, or as tasks
 * that have run when addTask returns. StepLog records the steps the document reports and
 * SignalCounts counts its signals; both see only what happens after they are created, so they are
 * set up before the action under test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Application/ANM/akANMManager.h"
#include "Application/DMG/akDMGCandidateSet.h"
#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGDocumentHitTester.h"
#include "Application/DMG/akDMGModelingPlanes.h"
#include "Application/DMG/akDMGSnapManager.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVEvent.h"
#include "Application/HUD/akHUDDrawAlg.h"
#include "Application/HUD/akHUDManager.h"
#include "Application/MNP/akMNPManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFeedbackDraw.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIOperationCallbacks.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Application/UI/akUITaskProcessor.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUITools.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMATxnManager.h"
#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "GraphicsScene/SceneItems.h"
#include "PacketFile/akPFHeader.h"
#include "Support/TraceCapture.h"
#include "Support/TxnTestObjects.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akTask.h"
#include "support/GLContext.h"

namespace document_test {
namespace {

using akUI::Application;
using akUI::Context;

// Every step the document reports, with the call-information entries in
// force at that step and those that appeared since the step before; in
// updates, the history result the document is to act on.
class StepLog : public akUI::DocumentSteps {
public:
    // Added holds the types absent at the step just before; entries holds all those in force.
    struct Step {
        std::string name;
        std::vector<std::string> added;
        std::vector<std::string> entries;
    };

    // The observer belongs to the document class and not to one document, so a log also sees
    // documents opened after it. The destructor clears it without restoring an earlier one, so two
    // logs must not overlap.
    StepLog() { akUI::Document::setStepObserver(this); }
    ~StepLog() override { akUI::Document::setStepObserver(nullptr); }
    // A copy's destructor would unregister the observer while the original is still in use.
    StepLog(const StepLog&) = delete;
    StepLog& operator=(const StepLog&) = delete;

    void step(const char* name) override {
        Step s{name, {}, {}};
        // Outside any context there is no call information, and the step is recorded with no
        // entries.
        if (Application::getCurrentCallInfo()) s.entries = app_test::entryTypes();
        for (const std::string& type : s.entries)
            if (std::find(mSeen.begin(), mSeen.end(), type) == mSeen.end()) s.added.push_back(type);
        // Replaced and not added to: a type that vanishes and returns is reported as added again.
        // Steps with {A, B}, {A} and {A, B} give additions of A and B, then nothing, then B.
        mSeen = s.entries;
        steps.push_back(s);
    }
    // A negative forced result lets the real one through. Zero or more replaces it, which is how a
    // test makes the history update fail.
    int historyResult(int result) override { return forcedResult >= 0 ? forcedResult : result; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Step& s : steps) out.push_back(s.name);
        return out;
    }
    // Forgets the seen types too, so the next step lists everything in force as added. The forced
    // result is kept.
    void clear() {
        steps.clear();
        mSeen.clear();
    }

    std::vector<Step> steps;
    int forcedResult = -1;

private:
    std::vector<std::string> mSeen;
};

// Keeps the order of the template arguments. The strings are whatever typeid gives on this
// platform, so they are compared with other typeid names and never with literal text.
template <class... T>
std::vector<std::string> typeNames() {
    return {typeid(T).name()...};
}

// The thirteen steps of one update that succeeds. The order matters to the tests: one compares the
// whole list, and the rollback test inserts its extra step by position.
const std::vector<std::string>& updateSteps() {
    static const std::vector<std::string> steps = {
        "history update",  "elements",      "before callbacks", "document draw", "modelling plane draw",
        "manipulators",    "snapping",      "feedback draw",    "display",       "animations",
        "clipping planes", "camera change", "after callbacks"};
    return steps;
}

struct DocumentFolder {
    std::string path;
    DocumentFolder() {
        // mkdtemp replaces the six X characters in place with a unique ending, so the path is a
        // writable string and afterwards names the folder that was created.
        path = (std::filesystem::temp_directory_path() / "docXXXXXX").string();
        if (!mkdtemp(path.data())) ADD_FAILURE() << "no folder";
    }
    ~DocumentFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// Counts the document's signals.
struct SignalCounts {
    // The connections keep this object's address, so a SignalCounts has to stay where it was
    // built.
    explicit SignalCounts(akUI::Document& d) {
        connect(d.redraw, &SignalCounts::onRedraw);
        connect(d.statusChanged, &SignalCounts::onStatus);
        connect(d.filenameChanged, &SignalCounts::onFilename);
    }
    void connect(vnRTB::SignalArg<akUI::Document*>& signal, void (SignalCounts::*handler)(akUI::Document*)) {
        vnRTB::connectMember(
            signal, new vnRTB::FunctionArgMember<akUI::Document*, SignalCounts>(this, handler), client);
    }
    void onRedraw(akUI::Document*) { ++redraws; }
    void onStatus(akUI::Document*) { ++status; }
    void onFilename(akUI::Document*) { ++filenames; }
    void reset() { redraws = status = filenames = 0; }

    int redraws = 0, status = 0, filenames = 0;
    vnRTB::Client client;
};

// An application with a new document; the GL form also has a current
// context, for what draws (thumbnails of saved files).
// A kind of tool with nothing of its own.
class PlainToolInfo : public akUI::ToolInfo {
public:
    using akUI::ToolInfo::ToolInfo;
    bool isAvailable() const override { return true; }
    akUI::Tool* createTool() override { return new akUI::Tool(getName()); }
};

template <class Base>
class OpenDocument : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        // The base is a template parameter, so its members are found only through this.
        if (this->IsSkipped()) return;
        app = std::make_unique<Application>(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app->newDocument());
    }
    // The application goes while the images and the factory it was given still exist and, in the
    // GL form, before the fixture itself is destroyed.
    void TearDown() override { app.reset(); }

    akUI::Document& document() { return *app->getCurrentDocument(); }
    // One undo step on the current document: more materials.
    void change() {
        Context context(app.get(), Context::Transacted);
        // This adds objects to the data model, and the undo limit test relies on that count
        // growing. The step is complete once the context closes, at the end of this function.
        akDMA::createDefaultMaterials();
    }
    // Saving runs inside an operation, as the host's calls do.
    bool saveAs(const std::string& path, int width, int height) {
        // An untransacted context runs no update, so a save does not add an undo step or a redraw
        // to what the tests count.
        Context query(app.get(), Context::Untransacted);
        return document().saveAs(vnString::CString(path.c_str()), width, height);
    }
    // Takes the task makers that need nothing but the reference, such as the undo task. Makers
    // with further arguments, for saving or invoking a tool, are called directly in the tests.
    void post(void (*make)(vn::Reference<akSupport::Task>&)) {
        vn::Reference<akSupport::Task> task;
        make(task);
        document().addTask(task);
    }
    std::size_t objects() { return document().getDataModel()->getObjects().size(); }

    document_test::FakeImageIO images;
    app_test::Factory factory;
    std::unique_ptr<Application> app;
};

using DocumentTest = OpenDocument<::testing::Test>;
using DocumentSaveTest = OpenDocument<gltest::GLTest>;

TEST_F(DocumentTest, SetUpCreatesItsMembersInOrderPublishingEachAsItExists) {
    // The fixture has already opened a document, so the log first receives the closing of that one
    // and then the set-up of the new one.
    StepLog log;
    ASSERT_TRUE(app->newDocument());
    using Entries = std::vector<std::string>;
    // A type is listed under the first step at which it shows. The dispatcher, for instance,
    // appears under "tracker" and not under the step that bears its name, and an empty list means
    // that nothing new was in force.
    const std::vector<std::pair<std::string, Entries>> expected = {
        {"signals", {}},
        {"members", {}},
        {"task processor", typeNames<akSupport::TaskProcessor>()},
        {"animation manager", typeNames<akANM::Manager>()},
        {"draw system", typeNames<akGR::DrawSystem>()},
        {"viewport", {}},
        {"graphics pipeline", typeNames<akUI::GraphicsPipeline>()},
        {"transaction manager", {}},
        {"undo manager", typeNames<akHST::TxnManager, akDMD::TxnManager, akMNP::TxnManager, akDMA::TxnManager,
                                   akUI::UndoManager>()},
        {"dispatcher", {}},
        {"call stack", {}},
        {"call stack handlers", {}},
        {"task handler", {}},
        {"data model", typeNames<akDMD::Document, akDMD::Camera>()},
        {"tracker", typeNames<akEV::Dispatcher>()},
        {"hit tester", typeNames<akDMG::DocumentHitTester>()},
        {"snap manager", typeNames<akDMG::SnapManager>()},
        {"manipulator manager", typeNames<akMNP::Manager>()},
        {"camera client", typeNames<akUI::CameraEventClient>()},
        {"feedback draw", typeNames<akUI::FeedbackDraw>()},
        {"display manager", typeNames<akHUD::Manager>()},
        {"cursor slots", {}},
        {"document draw", typeNames<akDMG::DocumentDraw>()},
        {"candidate set", typeNames<akDMG::CandidateSet>()},
        {"selection set", typeNames<akDMG::SelectionSet>()},
        {"selection draws", {}},
        {"transacted selection", {}},
        {"modelling planes", typeNames<akDMG::ModelingPlanes, akDMG::ModelingPlanesFromView>()},
        {"elements", {}},
        {"tools", {}},
        {"property bar", typeNames<akUI::PropertyBar>()},
        {"operation callbacks", typeNames<akUI::OperationCallbacks>()},
        {"first tasks", {}},
        {"call information forgotten", {}},
    };
    // The set-up's steps alone: the updates of the tasks it runs are left
    // out, and so are the application's entries, in force before it.
    std::vector<std::pair<std::string, Entries>> got;
    bool inUpdate = false, started = false;
    // The order of these lines matters. "signals" starts the recording after the old document has
    // closed. The update flag is raised before a step is stored and lowered after, so "history
    // update", "after callbacks" and all between them are left out. The first stored step has its
    // additions blanked, since they would be the application's own entries.
    for (const StepLog::Step& s : log.steps) {
        started = started || s.name == "signals";
        if (!started) continue;
        if (s.name == "history update") inUpdate = true;
        if (!inUpdate) got.emplace_back(s.name, got.empty() ? Entries() : s.added);
        if (s.name == "after callbacks") inUpdate = false;
        if (s.name == "call information forgotten") break;
    }
    EXPECT_EQ(got, expected);
}

TEST_F(DocumentTest, FillCallInfoListsTheServicesInOrderAndCloseRemovesThemAll) {
    akUI::Document& document = this->document();
    akSupport::CallInfo info;
    document.fillCallInfo(info);
    std::vector<std::string> filled;
    for (int i = 0; i < info.size(); ++i) filled.push_back(info.entry(i).type->name());
    // The order of filling is not that of creation: the hit tester and the snap manager are
    // created before the manipulator manager but come after the selection set here. The types are
    // the same twenty-five that the set-up publishes.
    EXPECT_EQ(filled,
              (typeNames<akSupport::TaskProcessor, akANM::Manager, akGR::DrawSystem, akUI::GraphicsPipeline,
                         akHST::TxnManager, akDMD::TxnManager, akMNP::TxnManager, akDMA::TxnManager,
                         akUI::UndoManager, akDMD::Document, akDMD::Camera, akEV::Dispatcher, akMNP::Manager,
                         akUI::CameraEventClient, akUI::FeedbackDraw, akHUD::Manager, akDMG::DocumentDraw,
                         akDMG::CandidateSet, akDMG::SelectionSet, akDMG::DocumentHitTester,
                         akDMG::SnapManager, akDMG::ModelingPlanesFromView, akDMG::ModelingPlanes,
                         akUI::PropertyBar, akUI::OperationCallbacks>()));

    std::vector<std::string> applicationOnly;
    {
        Context level(app.get(), Context::ApplicationLevel);
        // The baseline: at application level the call information holds no entries of the
        // document.
        applicationOnly = app_test::entryTypes();
    }
    change();
    StepLog log;
    // Replacing the document closes it first; the new one's set-up follows.
    ASSERT_TRUE(app->newDocument());
    std::vector<std::string> closing;
    std::vector<std::string> left;
    // The new document's "signals" step ends the closing sequence. The entries are overwritten at
    // each step, so what remains is the state after the last closing step.
    for (const StepLog::Step& s : log.steps) {
        if (s.name == "signals") break;
        closing.push_back(s.name);
        left = s.entries;
    }
    EXPECT_EQ(closing,
              (std::vector<std::string>{"call information filled", "undo manager closed", "tools", "elements",
                                        "cursor changes held", "modelling planes", "selection",
                                        "draws and clients", "dispatcher", "data model", "call stack",
                                        "undo manager", "view", "task processor", "operation callbacks"}));
    // Sorted because only the contents count here; a duplicate left behind would still show.
    std::sort(left.begin(), left.end());
    std::sort(applicationOnly.begin(), applicationOnly.end());
    EXPECT_EQ(left, applicationOnly) << "every entry of the document is gone";
}

TEST_F(DocumentTest, TheEventClientsAreAskedNewestFirst) {
    akUI::Document& document = this->document();
    akEV::Dispatcher& dispatcher = *document.getDispatcher();
    // They are created in the order snapping, manipulators, camera, display, so the newest-first
    // order asks the display first and the snap client last.
    EXPECT_EQ(dispatcher.getClientCount(), 4);
    std::vector<akEV::Client*> started;
    struct Recorder {
        std::vector<akEV::Client*>* out;
        void onStarted(akEV::Client& c) { out->push_back(&c); }
    } recorder{&started};
    vnRTB::Client client;
    vnRTB::connectMember(
        dispatcher.interactionStartedSignal,
        new vnRTB::FunctionArgMember<akEV::Client&, Recorder>(&recorder, &Recorder::onStarted), client);
    // A tap: the display and the camera decline, the manipulators take it
    // before the snap client, which only observes, is asked.
    app_test::FakeClock clock(50.0);
    // The finger goes down at x = 100 and up a tenth of a second later at 102, short and close
    // enough to be a tap. Both events use touch number 1, so they belong to the same touch.
    for (auto [at, phase, x] : {std::tuple{50.0, akEV::kTouchBegan, 100}, {50.1, akEV::kTouchEnded, 102}}) {
        // The clock is moved before the event is built and handled, so both see the time of their
        // phase.
        clock.set(at);
        akEV::TouchMap map;
        map[1] = new akEV::Touch(1, {x, 100}, {x, 100}, 1, phase, 0.0);
        vn::Reference<akEV::Event> event(new akEV::TouchEvent(map));
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createTouchEventTask(task, event.get());
        document.addTask(task);
    }
    // A single entry means that the beginning started one interaction and the end did not start
    // another.
    EXPECT_EQ(started, std::vector<akEV::Client*>{document.getManipulatorManager()});
    // The factory has no cursor manager: no client gets a cursor slot.
    EXPECT_EQ(document.getManipulatorManager()->getCursorSlot(), nullptr);
    EXPECT_EQ(document.getHUDManager()->getCursorSlot(), nullptr);
    EXPECT_EQ(document.getHUDManager()->getViewport(), document.getViewport());
    ASSERT_NE(document.getHUDManager()->getDrawAlg(), nullptr) << "the display draws through the document";
    EXPECT_EQ(document.getHUDManager()->getDrawAlg()->getDrawSystem(), document.getDrawSystem());
    EXPECT_EQ(document.getViewport()->width, 1000.0);
    EXPECT_EQ(document.getViewport()->height, 1000.0);
}

TEST_F(DocumentTest, AnOperationUpdatesInOrderAndAQueryNeverUpdates) {
    akUI::Document& document = this->document();
    SignalCounts counts(document);
    StepLog log;
    change();
    EXPECT_EQ(log.names(), updateSteps());
    EXPECT_EQ(counts.redraws, 1) << "one redraw per operation";

    log.clear();
    counts.reset();
    // Taken before the query, as a plain count to compare with: an update without a redraw would
    // be caught as well.
    const int updates = document.getUpdateCount();
    {
        Context query(app.get(), Context::Untransacted);
        EXPECT_EQ(query.getOperationType(), Context::Untransacted);
    }
    EXPECT_TRUE(log.steps.empty());
    EXPECT_EQ(document.getUpdateCount(), updates);
    EXPECT_EQ(counts.redraws, 0) << "a query redraws nothing";
}

TEST_F(DocumentTest, AFailedHistoryUpdateRollsTheOperationBackAndTheUpdateGoesOn) {
    akUI::Document& document = this->document();
    // Creating the cell and setting it to 1 are separate operations, so a later rollback has the
    // committed value 1 to return to.
    txntest::Cell* cell = nullptr;
    {
        Context context(app.get(), Context::Transacted);
        cell = new txntest::Cell(*document.getTxnManager(), 1, 0);
    }
    {
        Context context(app.get(), Context::Transacted);
        cell->set(1);
    }
    // Counted after both operations, so the number includes their steps and must not move while
    // the updates fail.
    const int entries = document.getUndoManager()->entryCount();
    std::vector<std::string> expected = updateSteps();
    // Position 2 places the rollback after "history update" and "elements" and before "before
    // callbacks".
    expected.insert(expected.begin() + 2, "rollback");
    // Both results stand for failure and must lead to the same rollback.
    for (int result : {1, 2}) {
        SCOPED_TRACE(result);
        // The log lives for one pass of the loop. With its end the forced result is gone too, so
        // the operation after the loop gets the real result.
        StepLog log;
        log.forcedResult = result;
        akSupport::debugChannels().channel(14)->enable(true);
        TraceCapture capture;
        {
            Context context(app.get(), Context::Transacted);
            cell->set(5);
            akDMA::createDefaultMaterials();
        }
        const std::string trace = capture.text();
        akSupport::debugChannels().channel(14)->enable(false);
        EXPECT_NE(trace.find("UPDATE ERROR - ROLLING BACK\n"), std::string::npos) << trace;
        EXPECT_EQ(log.names(), expected) << "the rest of the update still runs";
        EXPECT_EQ(cell->value, 1) << "the operation's change is gone";
        EXPECT_EQ(document.getUndoManager()->entryCount(), entries) << "no undo step of its own";
    }
    // The next operation that succeeds is one step as usual.
    {
        // The cell goes from 1 to 7 and the entry count rises by one, which shows that the failed
        // operations left the history usable.
        Context context(app.get(), Context::Transacted);
        cell->set(7);
    }
    EXPECT_EQ(cell->value, 7);
    EXPECT_EQ(document.getUndoManager()->entryCount(), entries + 1);
    delete cell;
}

TEST_F(DocumentSaveTest, ChangesSavesUndoAndRedoKeepTheModifiedFlag) {
    DocumentFolder folder;
    akUI::Document& document = this->document();
    SignalCounts counts(document);
    EXPECT_FALSE(document.isModified());

    change();
    EXPECT_TRUE(document.isModified());
    // The status signal tells of a change of the flag, not of each operation. The second change
    // redraws but leaves this count at 1.
    EXPECT_EQ(counts.status, 1);
    EXPECT_EQ(counts.redraws, 1);
    change();
    EXPECT_EQ(counts.status, 1) << "still modified: nothing to tell";

    // Without a file name a save writes nothing and tells nothing.
    counts.reset();
    {
        Context query(app.get(), Context::Untransacted);
        document.save(64, 64);
    }
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(counts.status + counts.filenames, 0);

    // A save-as that cannot write changes nothing.
    const std::string missing = folder.file("no/such/folder/p.plyx");
    // The target folder does not exist, so the write fails before the document takes over the new
    // name.
    EXPECT_FALSE(saveAs(missing, 64, 64));
    EXPECT_FALSE(saveAs("", 64, 64)) << "an empty name";
    EXPECT_TRUE(document.getFilename().empty());
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(counts.status + counts.filenames, 0);

    const std::string path = folder.file("p.plyx");
    ASSERT_TRUE(saveAs(path, 64, 48));
    EXPECT_EQ(document.getFilename(), vnString::IString(path.c_str()));
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(counts.filenames, 1);
    EXPECT_EQ(counts.status, 1);
    akPF::Header header;
    {
        // Reading a header needs a context but no document, so application level is enough. It
        // shows that a real document file was written, not merely that the flag was cleared.
        Context level(app.get(), Context::ApplicationLevel);
        ASSERT_TRUE(akDMD::readDocumentHeader(header, vnString::IString(path.c_str())));
    }

    // Undoing leaves the saved state, redoing comes back to it.
    counts.reset();
    // The flag depends on where the history stands relative to the save. The save came after the
    // second change: undoing goes back to the first and is modified, redoing returns to the second
    // and is not. Each flip sends one status signal, two in all.
    for (auto [task, modified] :
         {std::pair{&akUI::BuiltinTask::createUndoTask, true}, {&akUI::BuiltinTask::createRedoTask, false}}) {
        vn::Reference<akSupport::Task> t;
        task(t);
        document.addTask(t);
        EXPECT_EQ(document.isModified(), modified);
    }
    EXPECT_EQ(counts.status, 2);

    // A save task writes the current file again; a failed one changes
    // nothing.
    change();
    ASSERT_TRUE(document.isModified());
    // With the file removed, its presence after the task proves that the task wrote it and did not
    // merely reset the flag.
    std::filesystem::remove(path);
    vn::Reference<akSupport::Task> save;
    akUI::BuiltinTask::createSaveTask(save, 32, 32);
    document.addTask(save);
    EXPECT_FALSE(document.isModified());
    EXPECT_TRUE(std::filesystem::exists(path));

    change();
    const std::string other = folder.file("q.plyx");
    std::filesystem::create_directory(other);  // a folder where the file should go
    // From here on this name hides the fixture's saveAs function.
    vn::Reference<akSupport::Task> saveAs;
    akUI::BuiltinTask::createSaveAsTask(saveAs, vnString::CString(other.c_str()), 32, 32);
    counts.reset();
    document.addTask(saveAs);
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(document.getFilename(), vnString::IString(path.c_str()));
    EXPECT_EQ(counts.filenames + counts.status, 0);

    document.clearFilename();
    EXPECT_TRUE(document.getFilename().empty());
    // The counts were reset before the failed save-as, which sent nothing, so this one comes from
    // clearing the name.
    EXPECT_EQ(counts.filenames, 1);
}

TEST_F(DocumentSaveTest, ASavedStateTheLimitDiscardsStaysModified) {
    // Set before the document is opened, because the fixture's own document already exists with
    // the limits it read then.
    app_test::ScopedEnv limit("AK_UNDO_LIMIT", "2");
    DocumentFolder folder;
    // The limits are read as a document opens.
    ASSERT_TRUE(app->newDocument());
    akUI::Document& document = this->document();
    change();
    const std::string path = folder.file("p.plyx");
    ASSERT_TRUE(saveAs(path, 16, 16));
    const std::size_t saved = objects();
    // The save was made after one change, and these bring the total to four. With two steps kept,
    // undoing leads back to the state after the second change, one short of the saved state.
    change();
    change();
    change();
    // Back as far as the queue goes: the saved state is no longer in it.
    while (document.getUndoManager()->canUndo()) {
        vn::Reference<akSupport::Task> undo;
        akUI::BuiltinTask::createUndoTask(undo);
        document.addTask(undo);
    }
    // More objects than at the save confirm that undoing stopped before the saved state, so the
    // flag has to stay set although nothing is left to undo.
    EXPECT_GT(objects(), saved);
    EXPECT_TRUE(document.isModified());
}

TEST_F(DocumentTest, AToolInvokedByNameBecomesCurrentAfterTheUpdate) {
    app->getToolSet()->registerTool(new PlainToolInfo("Pen"));
    akUI::Document& document = this->document();
    StepLog log;
    // Writes the signal into the step log, so that it takes its place among the update steps and
    // its order can be checked.
    struct Relay {
        StepLog* log;
        void onToolChanged(akUI::Document*) { log->step("tool changed"); }
    } relay{&log};
    vnRTB::Client client;
    vnRTB::connectMember(document.toolChanged,
                         new vnRTB::FunctionArgMember<akUI::Document*, Relay>(&relay, &Relay::onToolChanged),
                         client);
    // The unknown name goes first, so the tool taking over afterwards also shows that a failed
    // call does not block the next.
    for (const char* name : {"NoSuchTool", "Pen"}) {
        vn::Reference<akSupport::Task> invoke;
        akUI::BuiltinTask::createInvokeToolTask(invoke, vnString::CString(name));
        document.addTask(invoke);
    }
    EXPECT_EQ(document.getCurrentToolName(), vnString::CString("Pen"));
    EXPECT_NE(document.getCurrentToolProperties(), nullptr);
    EXPECT_NE(document.getCurrentToolFunctions(), nullptr);
    const std::vector<std::string> names = log.names();
    const auto changed = std::find(names.begin(), names.end(), "tool changed");
    ASSERT_NE(changed, names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "tool changed"), 1) << "the unknown name did nothing";
    // The search ends at the tool change, so finding "after callbacks" means that an update was
    // finished before the signal was sent.
    EXPECT_NE(std::find(names.begin(), changed, "after callbacks"), changed) << "updated before it is told";

    // Undoing past the tool's start leaves it and clears the selection.
    post(&akUI::BuiltinTask::createUndoTask);
    EXPECT_EQ(document.getCurrentToolName(), vnString::CString());
}

// After each operation the near and far planes are those a fit of the scene
// as it now stands gives, whatever the operation before left: a model added
// beyond the grid around the origin, the camera moved, the planes set by
// hand, and nothing changed.
TEST_F(DocumentTest, TheClippingPlanesFollowTheSceneAndTheCamera) {
    akUI::Document& document = this->document();
    vnGeom::Camera& camera = document.getDataModel()->getCamera()->camera();
    // Opens no context of its own, so it has to be called inside an operation.
    auto addBox = [&](const float(&lo)[3], const float(&hi)[3]) {
        akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
        document.getDataModel()->addObject(mesh->object());
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        mesh->addMesh(scenetest::box(lo, hi));
        m.commit();
    };
    {
        Context operation(app.get(), Context::Transacted);
        addBox({-1, -1, -1}, {1, 1, 1});
        // The eye is at x = 10 and looks towards the origin. The box added later, from x = -31 to
        // -29, is then 39 to 41 away, and 49 to 51 once the eye is at 20, so both steps push the
        // far plane out.
        camera.lookAt({0, 0, 0}, {10, 0, 0}, vnLinear::UnitVector::Z);
    }
    // The frustum is a copy, so the changed planes reach the camera only when it is set back.
    auto setPlanes = [](vnGeom::Camera& c, double nearPlane, double farPlane) {
        vnGeom::Camera::Frustum frustum = c.getFrustum();
        frustum.setNearFar(nearPlane, farPlane, true);
        c.setFrustum(frustum);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"model added far away",
         [&] {
             addBox({-31, -1, -1}, {-29, 1, 1});
         }},
        {"camera moved back",
         [&] {
             camera.lookAt({0, 0, 0}, {20, 0, 0}, vnLinear::UnitVector::Z);
         }},
        {"planes set by hand", [&] { setPlanes(camera, 0.5, 1000); }},
        {"nothing", [] {}},
    };
    double farBefore = camera.getFrustum().farDistance;
    for (const auto& [what, act] : steps) {
        SCOPED_TRACE(what);
        {
            Context operation(app.get(), Context::Transacted);
            // The planes are fitted when the context closes, so they are compared after this block
            // and not inside the step.
            act();
        }
        vnGeom::BoundingBox bounds;
        document.getGraphicsPipeline()->getSceneBounds(bounds);
        ASSERT_TRUE(bounds.isValid());
        // A copy fitted from planes of its own: the result depends on the
        // scene and the placement alone.
        vnGeom::Camera fresh(camera);
        setPlanes(fresh, 0.25, 4000);
        fresh.fitClippingPlanes(bounds);
        // Compared exactly, without a tolerance: both cameras have the same placement and are
        // fitted to the same bounds, so a difference would mean that the earlier planes had an
        // influence.
        EXPECT_EQ(camera.getFrustum().nearDistance, fresh.getFrustum().nearDistance);
        EXPECT_EQ(camera.getFrustum().farDistance, fresh.getFrustum().farDistance);
        // Planes set by hand are fitted back to the earlier values, and the empty step changes
        // nothing, so for these two the far plane need not move.
        if (std::string(what) != "nothing" && std::string(what) != "planes set by hand") {
            EXPECT_NE(camera.getFrustum().farDistance, farBefore) << "the step changes the fit";
        }
        farBefore = camera.getFrustum().farDistance;
    }
}

}  // namespace
}  // namespace document_test
