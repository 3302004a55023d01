#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUITools.h"
#include "Application/UI/akUIUndoManager.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Host/akPropertyBridge.h"
#include "Host/akTimers.h"
#include "Resources/PropertyList/akPLST.h"
#include "Support/akBoundedValue.h"
#include "Support/akFunction.h"
#include "Support/akPropertyAccess.h"

using akHost::akDynamicDispatch;
using akHost::akProperty;
using vnPlatform::Value;

namespace {

const char kSnowman[] = "\xE2\x98\x83";
const char kEAcute[] = "\xC3\xA9";

int bridgePing() { return 7; }
vnString::CString bridgeToolSide() { return "tool"; }
vnString::CString bridgeAppSide() { return "app"; }
void bridgeNothing() {}

// A tool with a property of each kind the screens use and two functions of
// its own; it counts the changes its own width property hears.
class BridgePen : public akUI::Tool {
public:
    explicit BridgePen(const vnString::CString& name) : Tool(name) {
        addTxdProperty(width, "pen.tip.width", akSupport::BoundedDouble(2.0, 0.0, 10.0));
        addTxdProperty(flat, "flat", akSupport::BoundedDouble(5.0, 5.0, 5.0));
        addUnTxdProperty(label, "label", vnString::CString(kEAcute));
        addTxdProperty(on, "on", false);
        addTxdProperty(mode, "mode", 1);
        addTxdProperty(tint, "tint", vnUtil::Color{0.1f, 0.2f, 0.3f, 1.0f});
        getFunctions()->add(
            akUI::Function(akDYD::makeFunction("penPing", &bridgePing), akUI::Context::Untransacted));
        getFunctions()->add(
            akUI::Function(akDYD::makeFunction("whichSide", &bridgeToolSide), akUI::Context::Untransacted));
        vnRTB::connectMember(
            width.property()->modifiedSignal,
            new vnRTB::Function2ArgsMember<akSupport::ConstPropertyRef, akSupport::PropertyModType,
                                           BridgePen>(this, &BridgePen::onWidth),
            client);
    }
    void onWidth(akSupport::ConstPropertyRef, akSupport::PropertyModType type) { heard.push_back(int(type)); }

    akSupport::PropertyT<akSupport::BoundedDouble> width, flat;
    akSupport::PropertyT<vnString::CString> label;
    akSupport::PropertyT<bool> on;
    akSupport::PropertyT<int> mode;
    akSupport::PropertyT<vnUtil::Color> tint;
    std::vector<int> heard;
    vnRTB::Client client;
};

class BridgePenInfo : public akUI::ToolInfo {
public:
    explicit BridgePenInfo(const char* name) : ToolInfo(name) {}
    bool isAvailable() const override { return true; }
    akUI::Tool* createTool() override { return new BridgePen(getName()); }
};

// A tool with no functions or properties.
class BridgePlainInfo : public akUI::ToolInfo {
public:
    BridgePlainInfo() : ToolInfo("Plain") {}
    bool isAvailable() const override { return true; }
    akUI::Tool* createTool() override { return new akUI::Tool(getName()); }
};

// Counts the operations a document enters.
struct CountEntries {
    explicit CountEntries(akUI::Document& document) {
        vnRTB::connectMember(
            document.getCallStack()->enteringSignal,
            new vnRTB::FunctionArgMember<const akUI::Context*, CountEntries>(this, &CountEntries::on),
            client);
    }
    void on(const akUI::Context*) { ++count; }
    int count = 0;
    vnRTB::Client client;
};

}  // namespace

// A session with the tools "Pen" and "Plain".
struct HostBridge : ::testing::Test {
    akHost::Session session;
    akDynamicDispatch bridge{session};

    void SetUp() override {
        session.application().getToolSet()->registerTool(new BridgePenInfo("Pen"));
        session.application().getToolSet()->registerTool(new BridgePlainInfo);
    }
    // As the host's screens do: the invoke task, run at once.
    void run(vn::Reference<akSupport::Task> task) {
        akHost::postTask(&session.application(), task.get());
        session.refresh();
    }
    void invoke(const char* tool) {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createInvokeToolTask(task, tool);
        run(task);
    }
    void undo() {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createUndoTask(task);
        run(task);
    }
    akUI::Document& document() { return *session.application().getCurrentDocument(); }
    BridgePen& pen() { return *static_cast<BridgePen*>(document().getTools()->getCurrentTool()); }
    int undoSteps() { return document().getUndoManager()->entryCount(); }
};

TEST(HostBridgeValues, ConvertBothWaysAsTheScreensNeed) {
    Value nested =
        Value::Dictionary{{"name", Value(kSnowman)},
                          {kEAcute, Value::Dictionary{{"list", Value::Array{1.5, Value("x"), nullptr}}}}};
    struct Case {
        const char* why;
        Value in;
        Value back;  // after the core and back
    } cases[] = {
        {"number", 2.5, 2.5},
        {"true goes in as 1", true, 1.0},
        {"false goes in as 0", false, 0.0},
        {"text with e acute", kEAcute, kEAcute},
        {"text with a snowman", kSnowman, kSnowman},
        {"null", nullptr, nullptr},
        {"nested dictionaries", nested, nested},
        {"array of Booleans", Value::Array{true, false}, Value::Array{1.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const vn::Reference<akPLST::Item> item = akHost::itemFromObject(c.in);
        EXPECT_EQ(akHost::objectFromItem(item.get()), c.back);
    }
    // The item kinds the core sees.
    EXPECT_TRUE(akDYD::isKind<akPLST::Double>(akHost::itemFromObject(true).get()));
    const vn::Reference<akPLST::Item> text = akHost::itemFromObject(kSnowman);
    EXPECT_STREQ(static_cast<akPLST::String*>(text.get())->value().c_str(), kSnowman);

    // Out of the core: a Bool stays a Boolean, broken text is mended.
    const akPLST::Bool yes(true);
    EXPECT_EQ(akHost::objectFromItem(&yes), Value(true));
    const akPLST::String latin1(vnString::CString("caf\xE9"));
    EXPECT_EQ(akHost::objectFromItem(&latin1), Value("caf\xEF\xBF\xBD"));
    EXPECT_TRUE(akHost::objectFromItem(nullptr).isNull());

    // Paths cross as UTF-8 into wide text and back.
    const std::string path = std::string("/tmp/\xC3\x98rsted ") + kSnowman + ".plyx";
    EXPECT_EQ(akHost::stringFromIString(akHost::iStringFromString(path)), path);
    EXPECT_EQ(akHost::stringFromCString(akHost::cStringFromString(path)), path);
}

TEST_F(HostBridge, CallsFindTheApplicationThenTheCurrentTool) {
    EXPECT_TRUE(bridge.callFunction("penPing").isNull());  // no tool yet
    invoke("Pen");
    EXPECT_EQ(bridge.callFunction("getCurrentTool"), Value("Pen"));
    EXPECT_EQ(bridge.callFunction("penPing"), Value(7.0));
    EXPECT_EQ(bridge.callFunction("whichSide"), Value("tool"));
    // An application function hides the tool's of the same name.
    akUI::FunctionTable& table = *session.application().getFunctionRegistry();
    table.add(akUI::Function(akDYD::makeFunction("whichSide", &bridgeAppSide), akUI::Context::Untransacted));
    EXPECT_EQ(bridge.callFunction("whichSide"), Value("app"));
    table.add(akUI::Function(akDYD::makeFunction("nothing", &bridgeNothing), akUI::Context::Transacted));
    EXPECT_TRUE(bridge.callFunction("nothing").isNull());

    // Only the current tool's functions are reachable.
    invoke("Plain");
    EXPECT_EQ(bridge.callFunction("getCurrentTool"), Value("Plain"));
    EXPECT_TRUE(bridge.callFunction("penPing").isNull());

    // A name found nowhere, or arguments the function cannot read, open
    // no operation.
    CountEntries entries(document());
    EXPECT_TRUE(bridge.callFunction("noSuchFunction", 1.0).isNull());
    EXPECT_TRUE(bridge.callFunction("openDocumentWithFilename", 3.0).isNull());
    EXPECT_EQ(entries.count, 0);
    EXPECT_EQ(bridge.callFunction("haveCurrentDocument"), Value(true));
    EXPECT_EQ(entries.count, 1);
}

TEST_F(HostBridge, HostFunctionsAreCalledByTheCoreWithValues) {
    std::vector<std::string> calls;
    // As the application delegate registers its tool-change hook; it asks
    // the core back for the tool, a call nested in the core's operation.
    bridge.registerFunction("onToolChanged", [&](const std::vector<Value>&) {
        calls.push_back("first");
        return Value();
    });
    bridge.registerFunction("onToolChanged", [&](const std::vector<Value>& arguments) {
        calls.push_back("changed to " + bridge.callFunction("getCurrentTool").string() + " with " +
                        std::to_string(arguments.size()) + " arguments");
        return Value();
    });
    invoke("Pen");
    invoke("Plain");
    EXPECT_EQ(calls, (std::vector<std::string>{"changed to Pen with 0 arguments",
                                               "changed to Plain with 0 arguments"}));

    // Values through the core and back: a Boolean arrives as a number.
    bridge.registerFunction("echo", [](const std::vector<Value>& arguments) { return Value(arguments); });
    EXPECT_EQ(bridge.callFunction("echo", true, Value::Dictionary{{kEAcute, Value(kSnowman)}}),
              Value(Value::Array{1.0, Value::Dictionary{{kEAcute, Value(kSnowman)}}}));
    EXPECT_EQ(bridge.callFunction("echo", nullptr), Value(Value::Array{nullptr}));

    // A failure passes on and closes its operation: the next call works.
    bridge.registerFunction("fails",
                            [](const std::vector<Value>&) -> Value { throw std::runtime_error("broken"); });
    EXPECT_THROW(bridge.callFunction("fails"), std::runtime_error);
    EXPECT_EQ(document().getCallStack()->getDepth(), 0);
    EXPECT_EQ(bridge.callFunction("getCurrentTool"), Value("Plain"));
}

TEST_F(HostBridge, PropertiesSetOnlyWhatChangesAndTellTheirAction) {
    invoke("Pen");
    akProperty::Map properties = akProperty::getCurrentProperties(session);
    ASSERT_EQ(properties.size(), 6u);
    EXPECT_EQ(properties.begin()->first, "flat");  // in name order
    akProperty& width = *properties.at("pen.tip.width");
    EXPECT_EQ(width.name(), "pen.tip.width");
    EXPECT_EQ(width.basename(), "width");
    EXPECT_EQ(properties.at("mode")->basename(), "mode");

    std::vector<std::string> told;
    for (auto& [name, property] : properties)
        property->setAction(
            [&told](akProperty& p, int kind) { told.push_back(p.name() + " " + std::to_string(kind)); });

    // The value already held: true, no message, no undo step.
    const int steps = undoSteps();
    EXPECT_TRUE(properties.at("label")->setString(kEAcute));
    EXPECT_TRUE(properties.at("mode")->setEnum(1));
    EXPECT_TRUE(properties.at("on")->setBool(false));
    EXPECT_TRUE(width.setDouble(2.0));
    EXPECT_TRUE(width.setBoundedDouble({2.0, 0.0, 10.0}));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_TRUE(pen().heard.empty());

    // One change of a transacted property: told 0, 1, 2; the tool hears it,
    // the range stays, and undo takes it back.
    EXPECT_TRUE(width.setDouble(4.0));
    EXPECT_EQ(told, (std::vector<std::string>{"pen.tip.width 0", "pen.tip.width 1", "pen.tip.width 2"}));
    EXPECT_EQ(pen().heard, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(width.boundedDoubleValue(), (akHost::akBoundedDouble{4.0, 0.0, 10.0}));
    EXPECT_GT(undoSteps(), steps);
    undo();
    EXPECT_EQ(width.doubleValue(), 2.0);

    // Every kind of value, read back through a second handle.
    told.clear();
    akProperty::Map again = akProperty::getCurrentProperties(session);
    EXPECT_TRUE(properties.at("label")->setString(kSnowman));
    EXPECT_EQ(again.at("label")->stringValue(), kSnowman);
    EXPECT_TRUE(properties.at("mode")->setEnum(3));
    EXPECT_EQ(again.at("mode")->enumValue(), 3);
    EXPECT_TRUE(properties.at("on")->setBool(true));
    EXPECT_TRUE(again.at("on")->boolValue());
    // A change through another handle or by the tool reaches the action too.
    ASSERT_TRUE(again.at("flat")->setBoundedDouble({1.0, 0.0, 2.0}));
    pen().mode.set(5, akSupport::kPropertyModFull);
    EXPECT_EQ(told, (std::vector<std::string>{"label 0", "label 1", "label 2", "mode 0", "mode 1", "mode 2",
                                              "on 0", "on 1", "on 2", "flat 0", "flat 1", "flat 2", "mode 0",
                                              "mode 1", "mode 2"}));
}

TEST_F(HostBridge, ContinuousEditsReportTheirKinds) {
    invoke("Pen");
    akProperty::Map properties = akProperty::getCurrentProperties(session);
    akProperty& width = *properties.at("pen.tip.width");
    std::vector<int> kinds;
    width.setAction([&kinds](akProperty&, int kind) { kinds.push_back(kind); });
    // A drag: begin, two steps, end; a kind out of range counts as a begin.
    for (const auto& [value, mod] :
         std::vector<std::pair<double, int>>{{3, 0}, {4, 1}, {5, 1}, {6, 2}, {7, 9}})
        EXPECT_TRUE(width.setDouble(value, mod));
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 1, 2, 0}));
    EXPECT_EQ(pen().heard, (std::vector<int>{0, 1, 1, 2, 0}));
    EXPECT_EQ(width.doubleValue(), 7.0);
    EXPECT_EQ(width.doubleValueMax(), 10.0);

    kinds.clear();
    akProperty& tint = *properties.at("tint");
    tint.setAction([&kinds](akProperty&, int kind) { kinds.push_back(kind); });
    EXPECT_TRUE(tint.setColor(tint.colorValue()));  // always a change
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(tint.setColor({1.0f, 0.5f, 0.25f, 0.75f}, 1));
    EXPECT_EQ(kinds.back(), 1);
}

TEST_F(HostBridge, BoundedNumbersAndColoursConvert) {
    invoke("Pen");
    akProperty::Map properties = akProperty::getCurrentProperties(session);
    akProperty& width = *properties.at("pen.tip.width");
    struct Fraction {
        akHost::akBoundedDouble value;
        double fraction;
    } fractions[] = {
        {{0.0, 0.0, 10.0}, 0.0},  {{10.0, 0.0, 10.0}, 1.0},
        {{2.5, 0.0, 10.0}, 0.25}, {{5.0, 5.0, 5.0}, 0.0},  // an empty range
        {{0.0, 1.0, 0.0}, 1.0},                            // the default [1, 0]
    };
    for (const Fraction& f : fractions) {
        SCOPED_TRACE(f.value.value);
        ASSERT_TRUE(width.setBoundedDouble(f.value));
        EXPECT_EQ(width.doubleValueFraction(), f.fraction);
        EXPECT_EQ(width.doubleValueFromFraction(0.0), f.value.minValue);
        EXPECT_EQ(width.doubleValueFromFraction(1.0), f.value.maxValue);
    }
    EXPECT_TRUE(std::isfinite(properties.at("flat")->doubleValueFraction()));
    EXPECT_EQ(akHost::akBoundedDouble::boundedDoubleWithValue(3.0), (akHost::akBoundedDouble{3.0, 1.0, 0.0}));

    struct Components {
        std::vector<double> in;
        vnUtil::Color out;
    } colours[] = {
        {{0.5, 0.25}, {0.5f, 0.5f, 0.5f, 0.25f}},
        {{0.1, 0.2, 0.3}, {0.1f, 0.2f, 0.3f, 1.0f}},
        {{0.1, 0.2, 0.3, 0.4}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {{0.9}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{}, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    akProperty& tint = *properties.at("tint");
    for (const Components& c : colours) {
        SCOPED_TRACE(c.in.size());
        ASSERT_TRUE(tint.setColor(akProperty::colorFromComponents(c.in)));
        const vnUtil::Color back = akProperty::getCurrentProperties(session).at("tint")->colorValue();
        EXPECT_EQ(back.red, c.out.red);
        EXPECT_EQ(back.green, c.out.green);
        EXPECT_EQ(back.blue, c.out.blue);
        EXPECT_EQ(back.alpha, c.out.alpha);
    }
}

TEST_F(HostBridge, SessionPropertiesAndRewrapping) {
    akProperty::Map settings = akProperty::getSessionProperties(session);
    ASSERT_FALSE(settings.empty());
    ASSERT_TRUE(settings.count("ak.tools.Fab.kerf"));
    akProperty& kerf = *settings.at("ak.tools.Fab.kerf");
    EXPECT_EQ(kerf.basename(), "kerf");
    const double was = kerf.doubleValue();
    ASSERT_TRUE(kerf.setDouble(was + 0.5));
    EXPECT_EQ(akSupport::get<double>(session.application().getPropertySet()->find("ak.tools.Fab.kerf")),
              was + 0.5);

    // Rewrapping lets go of the old property: its changes no longer arrive.
    invoke("Pen");
    int told = 0;
    akProperty handle(session, pen().mode.property());
    handle.setAction([&told](akProperty&, int) { ++told; });
    handle.setPty(pen().on.property());
    pen().mode.set(9, akSupport::kPropertyModFull);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(handle.name(), "on");
    handle.setPty(handle.pty());  // the same one again
    EXPECT_TRUE(handle.setBool(true));
    EXPECT_TRUE(pen().on.get());
    EXPECT_EQ(told, 3);
    handle.setPty(nullptr);
    EXPECT_FALSE(handle.setBool(true));  // nothing to write to
    EXPECT_EQ(handle.name(), "");
}

TEST_F(HostBridge, AHandleKeepsItsPropertyAfterTheToolGoes) {
    invoke("Pen");
    akProperty::Map old = akProperty::getCurrentProperties(session);
    const vn::vector<akSupport::Property*> list = {pen().on.property().get(), pen().mode.property().get()};
    const std::vector<std::shared_ptr<akProperty>> bar = akProperty::fromList(session, list);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0]->name(), "on");
    EXPECT_EQ(bar[1]->name(), "mode");

    invoke("Plain");
    EXPECT_TRUE(akProperty::getCurrentProperties(session).empty());
    EXPECT_TRUE(old.at("pen.tip.width")->setDouble(3.0));
    EXPECT_EQ(old.at("pen.tip.width")->doubleValue(), 3.0);
    // A new pen has its own properties.
    invoke("Pen");
    EXPECT_EQ(akProperty::getCurrentProperties(session).at("pen.tip.width")->doubleValue(), 2.0);
}

// The document a transacted property lives on closes under its handles:
// they then read the defaults, write nothing and hear nothing, and letting
// them go afterwards reaches nothing of the closed document. The
// application's own settings are no document's and keep working.
TEST_F(HostBridge, HandlesOutliveTheirDocument) {
    invoke("Pen");
    akProperty::Map old = akProperty::getCurrentProperties(session);
    akProperty::Map settings = akProperty::getSessionProperties(session);
    ASSERT_TRUE(old.at("pen.tip.width")->setDouble(4.0));
    int told = 0;
    for (auto& [name, handle] : old) handle->setAction([&told](akProperty&, int) { ++told; });

    EXPECT_EQ(bridge.callFunction("newDocumentSkipConfirm"), Value(true));
    session.refresh();
    for (const char* name : {"pen.tip.width", "flat", "on", "mode", "tint"}) {
        SCOPED_TRACE(name);
        akProperty& handle = *old.at(name);
        EXPECT_EQ(handle.name(), "");
        EXPECT_FALSE(handle.pty());
        EXPECT_EQ(handle.doubleValue(), 0.0);
        EXPECT_EQ(handle.enumValue(), 0);
        EXPECT_FALSE(handle.boolValue());
        EXPECT_FALSE(handle.setDouble(7.0));
        EXPECT_FALSE(handle.setDouble(7.0, 1));
        EXPECT_FALSE(handle.setEnum(7));
        EXPECT_FALSE(handle.setBool(true));
        EXPECT_FALSE(handle.setColor({1.0f, 0.0f, 0.0f, 1.0f}));
    }
    // The untransacted label is the tool's alone and still answers.
    EXPECT_EQ(old.at("label")->stringValue(), kEAcute);
    EXPECT_EQ(told, 0);

    // A pen in the new document starts afresh, untouched by the old handles.
    invoke("Pen");
    EXPECT_EQ(akProperty::getCurrentProperties(session).at("pen.tip.width")->doubleValue(), 2.0);
    akProperty& kerf = *settings.at("ak.tools.Fab.kerf");
    ASSERT_TRUE(kerf.setDouble(kerf.doubleValue() + 0.25));

    // Let go after the close, then once more after a second close with a
    // handle on the new document.
    old.clear();
    akProperty::Map next = akProperty::getCurrentProperties(session);
    ASSERT_TRUE(session.newDocument());
    session.refresh();
    EXPECT_FALSE(next.at("mode")->setEnum(2));
    next.clear();
    EXPECT_EQ(kerf.name(), "ak.tools.Fab.kerf");
}
