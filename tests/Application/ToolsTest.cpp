/*
 * Tests how a document's tools are made current, replaced, undone and published to the
 * application. Most tests invoke a name through a task; it stands for a tool or an action, and the
 * test's tool class, action and signal handlers append to one global event list whose order the
 * checks compare. Trace text from a debug channel and a log of property bar calls give further
 * evidence. Undo can keep a replaced tool alive, so leaving the document and being destructed are
 * tracked apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUITools.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Support/TraceCapture.h"
#include "Support/akDebug.h"
#include "Support/akFunction.h"
#include "Support/akProperty.h"

namespace tools_test {
namespace {

using akUI::Context;
using akUI::Tools;

// What the tools did, in order, as the test's tools and actions and the
// signals of the tool set report it.
std::vector<std::string> toolEvents;
// Counts PenTool objects that are not yet destructed, including those that left the document but
// are still held for undo.
int liveTestTools = 0;
int liveTestInfos = 0;
// frameAction is a plain function that receives just a name, so it reaches the current tools
// through this pointer; SetUp sets it and TearDown clears it.
Tools* toolsUnderTest = nullptr;

int answerPing() { return 7; }

// A tool with one transacted and one untransacted property and one exposed
// function.
class PenTool : public akUI::Tool {
public:
    explicit PenTool(const vnString::CString& name) : Tool(name) {
        ++liveTestTools;
        toolEvents.push_back(std::string("create ") + name.c_str());
        // The defaults 2.5 and 4 are what the undo tests expect later. Changes to width can be
        // undone, which is why those tests change width and only read label.
        addTxdProperty(width, "width", 2.5);
        addUnTxdProperty(label, "label", 4);
        getFunctions()->add(
            akUI::Function(akDYD::makeFunction("toolPing", &answerPing), Context::Untransacted));
    }
    ~PenTool() override { --liveTestTools; }
    // Logs that the tool leaves the document, which is not its destruction: undo can bring the
    // same object back.
    void onTxnDestroy() override {
        toolEvents.push_back(std::string("delete ") + getName().c_str());
        Tool::onTxnDestroy();
    }

    akSupport::PropertyT<double> width;
    akSupport::PropertyT<int> label;
};

class PenInfo : public akUI::ToolInfo {
public:
    explicit PenInfo(const char* name) : ToolInfo(name) { ++liveTestInfos; }
    ~PenInfo() override { --liveTestInfos; }
    bool isAvailable() const override { return true; }
    // Hands out a new object on each call, so invoking the current tool again yields a different
    // pointer.
    akUI::Tool* createTool() override { return new PenTool(getName()); }
};

// Logs the tool that is current at the moment of the call; an empty name shows that it was taken
// down before the action ran.
void frameAction(const vnString::CString& name) {
    toolEvents.push_back(std::string("action ") + name.c_str() + " with tool '" +
                         (toolsUnderTest ? toolsUnderTest->getCurrentToolName().c_str() : "?") + "'");
}

// Keeps the trace channel on for the life of the object, so a failed assertion that leaves the
// test early still switches it off. The tests make it before the capture, so it ends after the
// capture.
struct ToolChannel {
    ToolChannel() { akSupport::debugChannels().channel(13)->enable(true); }
    ~ToolChannel() { akSupport::debugChannels().channel(13)->enable(false); }
};

// A real application with a new document, the tools "Pen" and "Brush" and
// the action "Frame"; the document's own tool set.
struct ToolsTest : ::testing::Test {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    // Declared after images and factory, whose addresses it receives, so it is destroyed before
    // them.
    akUI::Application app{&images, &factory, new app_test::Timers, 1};
    akUI::Document* document = nullptr;
    Tools* tools = nullptr;
    vnRTB::Client client;

    void SetUp() override {
        // The list is global and would otherwise carry events over from the test before.
        toolEvents.clear();
        app.getToolSet()->registerTool(new PenInfo("Pen"));
        app.getToolSet()->registerTool(new PenInfo("Brush"));
        app.getToolSet()->registerAction("Frame", &frameAction);
        ASSERT_TRUE(app.newDocument());
        document = app.getCurrentDocument();
        tools = toolsUnderTest = document->getTools();
        ASSERT_NE(tools, nullptr);
        // client groups both connections, so a test can cut them together with disconnectAll.
        vnRTB::connectMember(tools->updateRequestSignal,
                             new vnRTB::FunctionVoidMember<ToolsTest>(this, &ToolsTest::onUpdate), client);
        vnRTB::connectMember(tools->toolChangedSignal,
                             new vnRTB::FunctionArgMember<Tools&, ToolsTest>(this, &ToolsTest::onChanged),
                             client);
    }
    void TearDown() override { toolsUnderTest = nullptr; }
    void onUpdate() { toolEvents.push_back("update"); }
    void onChanged(Tools& changed) {
        toolEvents.push_back("changed " + std::string(changed.getCurrentToolName().c_str()));
    }

    // The host's invoke task: the document invokes the name inside the
    // task's operation.
    void invoke(const char* name) {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createInvokeToolTask(task, name);
        app.addTask(task);
    }
    // Returns only what the invocation traced: the channel and the capture both begin here and end
    // on return.
    std::string traced(const char* name) {
        ToolChannel on;
        TraceCapture capture;
        invoke(name);
        return capture.text();
    }
    // The host's undo and redo tasks.
    void undo() {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createUndoTask(task);
        app.addTask(task);
    }
    void redo() {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createRedoTask(task);
        app.addTask(task);
    }
    // The cast holds because both registered descriptions create PenTool objects; with no current
    // tool the result is null.
    PenTool* pen() const { return static_cast<PenTool*>(tools->getCurrentTool()); }
};

TEST(ToolSet, ReplacesAndDeletesDescriptionsAndKeepsTheLastAction) {
    {
        akUI::ToolSet set;
        set.registerTool(new PenInfo("Pen"));
        PenInfo* second = new PenInfo("Pen");
        set.registerTool(second);
        EXPECT_EQ(liveTestInfos, 1) << "the earlier description is deleted";
        // The set deletes a description when another replaces it, so it has to recognise the same
        // pointer, or it would delete the one it is about to keep.
        set.registerTool(second);
        EXPECT_EQ(set.findTool("Pen"), second) << "registering the same one again keeps it";
        set.registerAction("Frame", &frameAction);
        // A null function for a known name does not remove the name.
        set.registerAction("Frame", nullptr);
        EXPECT_TRUE(set.hasAction("Frame"));
        EXPECT_TRUE(set.hasTool("Pen"));
        EXPECT_FALSE(set.hasTool("Frame"));
        EXPECT_FALSE(set.hasAction("Pen"));
    }
    // The set's destructor deletes the description it still owned.
    EXPECT_EQ(liveTestInfos, 0);
}

TEST_F(ToolsTest, InvokingAToolMarksItsStartAndMakesAFreshToolCurrent) {
    std::string text = traced("Pen");
    ASSERT_NE(pen(), nullptr);
    EXPECT_EQ(tools->getCurrentToolName(), vnString::CString("Pen"));
    // No delete event comes first, because no tool was current.
    EXPECT_EQ((std::vector<std::string>{"create Pen", "update", "changed Pen"}), toolEvents);
    EXPECT_NE(text.find("invoke tool Pen\n"), std::string::npos) << text;

    // The tool that is current already: the object is replaced.
    const PenTool* first = pen();
    toolEvents.clear();
    invoke("Pen");
    EXPECT_EQ((std::vector<std::string>{"delete Pen", "create Pen", "update", "changed Pen"}), toolEvents);
    EXPECT_NE(pen(), first);
    EXPECT_EQ(tools->getCurrentToolName(), vnString::CString("Pen"));
}

TEST_F(ToolsTest, AnActionRunsWithTheToolTakenDownAndAFreshToolAfter) {
    struct Case {
        const char* tool;  // current before the action; empty: none
        std::vector<std::string> expected;
    };
    // With Brush current, the tool leaves, the action sees an empty name, and a fresh Brush
    // follows; the one changed event comes at the end, none for the gap. With no tool current, the
    // action runs, one update follows, and no tool is made.
    const Case cases[] = {
        {"Brush",
         {"delete Brush", "update", "action Frame with tool ''", "update", "create Brush", "update",
          "changed Brush"}},
        {"", {"action Frame with tool ''", "update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        if (*c.tool) {
            invoke(c.tool);
        } else {
            Context context(&app, Context::Transacted);
            tools->clearCurrentTool();
        }
        const akUI::Tool* before = tools->getCurrentTool();
        toolEvents.clear();
        const std::string text = traced("Frame");
        EXPECT_EQ(c.expected, toolEvents);
        EXPECT_NE(text.find("invoke action Frame\n"), std::string::npos) << text;
        EXPECT_EQ(tools->getCurrentToolName(), vnString::CString(c.tool));
        // With no tool both pointers are null, so only a named tool can be checked for a new
        // object.
        if (*c.tool) {
            EXPECT_NE(tools->getCurrentTool(), before);
        }
    }
}

TEST_F(ToolsTest, UnknownNamesChangeNothing) {
    invoke("Pen");
    const akUI::Tool* current = tools->getCurrentTool();
    // Taken after Pen is invoked, so that its own undo entry is part of the baseline.
    const int entries = document->getUndoManager()->entryCount();
    const struct {
        const char* label;
        void (*call)(Tools&, const vnString::CString&);
    } calls[] = {{"invoke", [](Tools& t, const vnString::CString& n) { t.invoke(n); }},
                 {"invokeTool", [](Tools& t, const vnString::CString& n) { t.invokeTool(n); }},
                 {"invokeAction", [](Tools& t, const vnString::CString& n) { t.invokeAction(n); }},
                 {"setCurrentTool", [](Tools& t, const vnString::CString& n) { t.setCurrentTool(n); }}};
    // Four entry points with two names each make eight runs, and each must leave the tool, the
    // trace, the events and the undo entries as they were.
    for (const auto& c : calls) {
        for (const char* name : {"Nothing", ""}) {
            SCOPED_TRACE(std::string(c.label) + " '" + name + "'");
            toolEvents.clear();
            ToolChannel on;
            TraceCapture capture;
            {
                // The block ends the transaction before the checks, so an undo entry made at its
                // end would be counted.
                Context context(&app, Context::Transacted);
                c.call(*tools, name);
            }
            EXPECT_EQ(capture.text(), "");
            EXPECT_TRUE(toolEvents.empty());
            EXPECT_EQ(tools->getCurrentTool(), current);
            EXPECT_EQ(document->getUndoManager()->entryCount(), entries);
        }
    }
}

TEST_F(ToolsTest, UndoRestoresTheToolThatWasCurrentWithItsProperties) {
    invoke("Pen");
    // Kept to prove that undo restores this very object and not an equal one.
    PenTool* original = pen();
    {
        Context context(&app, Context::Transacted);
        original->width.set(4.0, akSupport::kPropertyModFull);
    }
    invoke("Frame");
    ASSERT_NE(pen(), original);
    ASSERT_EQ(tools->getCurrentToolProperties()->properties().size(), 2);

    toolEvents.clear();
    std::string text;
    {
        ToolChannel on;
        TraceCapture capture;
        undo();
        text = capture.text();
    }
    EXPECT_NE(text.find("reinvoke tool Pen\n"), std::string::npos) << text;
    ASSERT_EQ(pen(), original) << "the tool before the action is back";
    ASSERT_FALSE(toolEvents.empty());
    // No create event comes first: the old object is put back instead of a new one being made.
    EXPECT_EQ(toolEvents.front(), "changed Pen");
    akSupport::PropertySet* properties = tools->getCurrentToolProperties();
    ASSERT_NE(properties, nullptr);
    // Compares property addresses, so the set must hold the restored tool's own properties, not
    // copies or those of the tool that replaced it.
    EXPECT_EQ(properties->find("width"), original->width.property());
    EXPECT_EQ(properties->find("label"), original->label.property());
    EXPECT_EQ(akSupport::get<double>(properties->find("width")), 4.0);
    EXPECT_EQ(akSupport::get<int>(properties->find("label")), 4);

    // The width's change is undone with the document's.
    undo();
    // The first undo reversed the action; the second reverses the width change, 4.0 back to 2.5,
    // on the same tool, and redo sets 4.0 again.
    EXPECT_EQ(pen()->width.get(), 2.5);
    redo();
    EXPECT_EQ(pen()->width.get(), 4.0);
}

TEST_F(ToolsTest, UndoingAToolsInvocationLeavesTheToolAndSaysSo) {
    invoke("Pen");
    {
        Context context(&app, Context::Transacted);
        pen()->width.set(3.0, akSupport::kPropertyModFull);
    }
    toolEvents.clear();
    std::vector<std::string> texts;
    // The first undo takes back the width and the second the invocation itself, so texts[1] is the
    // trace to look at.
    for (int i = 0; i < 2; ++i) {
        ToolChannel on;
        TraceCapture capture;
        undo();
        texts.push_back(capture.text());
    }
    EXPECT_EQ(tools->getCurrentTool(), nullptr);
    // The name is empty here and in the changed event because no tool was current before Pen.
    EXPECT_NE(texts[1].find("reinvoke tool \n"), std::string::npos) << texts[1];
    EXPECT_NE(std::find(toolEvents.begin(), toolEvents.end(), "changed "), toolEvents.end());
}

TEST_F(ToolsTest, AToolsFunctionsAreFoundOnlyWhileItIsCurrent) {
    EXPECT_FALSE(app.getFunctionRegistry()->find("toolPing").isValid());
    invoke("Pen");
    const akUI::Function found = app.getFunctionRegistry()->find("toolPing");
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(found.getOperationType(), Context::Untransacted);
    // The name leads through the registry to answerPing, which returns 7.
    vn::Reference<akDYD::Arg> answer = app.dispatch("toolPing", {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(int(*answer), 7);
    {
        Context context(&app, Context::Transacted);
        tools->clearCurrentTool();
        // Given an action's name, setCurrentTool makes nothing current, so toolPing stays unknown
        // after the clear.
        tools->setCurrentTool("Frame");  // an action, not a tool
    }
    EXPECT_FALSE(app.getFunctionRegistry()->find("toolPing").isValid());
}

TEST_F(ToolsTest, OnlyAToolLeavingItsDocumentClearsThePropertyBar) {
    invoke("Pen");
    factory.barLog.clear();
    invoke("Frame");
    // One hide for the whole action, although one Pen leaves and another comes in.
    EXPECT_EQ((std::vector<std::string>{"hide"}), factory.barLog);
    // The tool taken down by the action is freed when its undo entry goes.
    const int live = liveTestTools;
    {
        Context context(&app, Context::Transacted);
        document->getUndoManager()->eraseUndoStates();
    }
    invoke("Brush");
    // Brush itself adds one to the count, so a value below live means that at least two tools were
    // freed.
    EXPECT_LT(liveTestTools, live);
    EXPECT_EQ((std::vector<std::string>{"hide", "hide"}), factory.barLog) << "one more: the Pen that left";
}

TEST_F(ToolsTest, AClosingDocumentTakesItsCurrentToolAlong) {
    invoke("Pen");
    toolEvents.clear();
    factory.barLog.clear();
    std::string text;
    {
        ToolChannel on;
        TraceCapture capture;
        // Cuts the signals first, so the list holds only what the tool itself logs when the old
        // document closes.
        client.disconnectAll();
        ASSERT_TRUE(app.newDocument());
        text = capture.text();
    }
    // Both pointed into the document that was just closed, so they are not to be followed any
    // more.
    tools = toolsUnderTest = nullptr;
    EXPECT_EQ((std::vector<std::string>{"delete Pen"}), toolEvents);
    EXPECT_EQ((std::vector<std::string>{"hide"}), factory.barLog);
    // Cleared first, then the set goes.
    EXPECT_NE(text.find("tool destroy \n"), std::string::npos) << text;
    // Tools kept for undo are gone as well, not just the current one.
    EXPECT_EQ(liveTestTools, 0);
}

// An object whose methods a tool publishes.
struct Meter {
    int reads = 0;
    void reset() { reads = 0; }
    // Multiplies by the number of calls since the last reset: a first call with 3 gives 3, a
    // second with 2 gives 4. The count also tells whether a refused call reached the object.
    int scaled(int by) { return ++reads * by; }
    double area(double w, double h) { return w * h; }
    int broken() { throw std::runtime_error("broken"); }
};

struct CallLog : akDYD::FunctionObserver {
    std::vector<std::string> lines;
    void beforeCall(akDYD::Function& f, const akDYD::ArgList&) override {
        lines.push_back(std::string("before ") + f.name().c_str());
    }
    // Adds the word empty when the result reference is null, as it is for a call that threw.
    void afterCall(akDYD::Function& f, const akDYD::ArgList&, const vn::Reference<akDYD::Arg>& r) override {
        lines.push_back(std::string("after ") + f.name().c_str() + (r ? "" : " empty"));
    }
};

// Makes a double argument; scaled takes an int, so calls with it also exercise the conversion.
vn::Reference<akDYD::Arg> number(double v) { return new akDYD::Arg(v); }

TEST_F(ToolsTest, ExposedMethodsAreFoundWhileTheToolIsCurrentAndReplaceTheirName) {
    Meter meter;
    invoke("Pen");
    // Each exposure receives the address of meter, so meter must live as long as the functions can
    // be called.
    pen()->expose("meterReset", Context::Transacted, &meter, &Meter::reset);
    pen()->expose("meterScaled", Context::Untransacted, &meter, &Meter::scaled);
    pen()->expose("meterArea", Context::Untransacted, &meter, &Meter::area);
    akUI::FunctionTable* table = app.getFunctionRegistry();
    EXPECT_EQ(table->find("meterReset").getOperationType(), Context::Transacted);

    vn::Reference<akDYD::Arg> r = app.dispatch("meterScaled", {number(3), number(99)});  // extra ignored
    ASSERT_TRUE(r);
    // reads goes from 0 to 1, and 1 * 3 gives 3.
    EXPECT_EQ(int(*r), 3);
    r = app.dispatch("meterArea", {number(2.5), number(4)});
    ASSERT_TRUE(r);
    EXPECT_EQ(double(*r), 10.0);
    // reset returns nothing, so the result is empty although the call ran; reads falling from 1 to
    // 0 proves that it did.
    EXPECT_FALSE(app.dispatch("meterReset", {}));
    EXPECT_EQ(meter.reads, 0);

    // A call refused for its arguments opens no operation: here no
    // interaction begins.
    pen()->expose("meterDrag", Context::InteractionBegin, &meter, &Meter::scaled);
    pen()->expose("meterDrop", Context::InteractionEnd, &meter, &Meter::reset);
    // No argument, text in place of a number, and a null reference: three ways to fail the int
    // parameter of scaled.
    const akDYD::ArgList refused[] = {{}, {new akDYD::Arg(vnString::CString("3"))}, {nullptr}};
    for (const akDYD::ArgList& args : refused) {
        EXPECT_FALSE(app.dispatch("meterDrag", args));
        EXPECT_FALSE(document->getCallStack()->isInteractionActive());
    }
    // Still 0, so none of the refused calls reached scaled.
    EXPECT_EQ(meter.reads, 0);
    ASSERT_TRUE(app.dispatch("meterDrag", {number(2)}));
    EXPECT_TRUE(document->getCallStack()->isInteractionActive()) << "the same call with a number does";
    // Closes the interaction that meterDrag opened, so that the rest of the test runs outside one.
    app.dispatch("meterDrop", {});
    EXPECT_FALSE(document->getCallStack()->isInteractionActive());
    std::vector<std::string> names;
    for (const vnString::CString& name : pen()->getFunctions()->getNames()) names.push_back(name.c_str());
    // The five exposed names and toolPing from the constructor, in alphabetical order.
    EXPECT_EQ(names, (std::vector<std::string>{"meterArea", "meterDrag", "meterDrop", "meterReset",
                                               "meterScaled", "toolPing"}));

    // The second exposure of a name replaces the first.
    const int before = pen()->getFunctions()->size();
    // broken takes over the name of scaled, so the size stays the same while the function behind
    // the name changes.
    pen()->expose("meterScaled", Context::Untransacted, &meter, &Meter::broken);
    EXPECT_EQ(pen()->getFunctions()->size(), before);
    vn::Reference<CallLog> log(new CallLog);
    const akUI::Function replaced = table->find("meterScaled");
    ASSERT_TRUE(replaced.isValid());
    replaced.getFunction()->setObserver(log);
    // Called on the function itself and not through dispatch, and the exception reaches the test.
    // The observer is told of the end even then, with an empty result.
    EXPECT_THROW(replaced.getFunction()->call({number(3)}), std::runtime_error);
    EXPECT_EQ(log->lines, (std::vector<std::string>{"before meterScaled", "after meterScaled empty"}));

    {
        Context context(&app, Context::Transacted);
        tools->clearCurrentTool();
    }
    // With no tool current, this hands the document the tool functions as they now stand; the
    // exposed names must be unknown after it.
    document->setCurrentToolFunctions(tools->getCurrentToolFunctions());
    for (const char* name : {"meterReset", "meterScaled", "meterArea"})
        EXPECT_FALSE(app.getFunctionRegistry()->find(name).isValid());
}

}  // namespace
}  // namespace tools_test
