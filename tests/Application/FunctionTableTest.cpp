/*
 * Checks name lookup across chained function tables, the references a table holds on its
 * functions, and the connecting of a registration unit to a message bus. A lookup starts in one
 * table and moves to its fallback only when the name is missing there, so the nearest table wins.
 * The last test goes the other way round: a broadcast message carries a table to a listener, which
 * adds its entry to it. That test depends on the call-info provider naming the current bus before
 * the unit runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIMessages.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"

namespace {

using akUI::Function;
using akUI::FunctionTable;

int calls = 0;
void count() { ++calls; }

// Every call makes a new function object, so two entries with the same name can still be told
// apart by pointer.
Function entry(const char* name, akUI::Context::OperationType type = akUI::Context::Untransacted) {
    return Function(akDYD::makeFunction(name, &count), type);
}

struct Lookup {
    const char* name;
    akUI::Context::OperationType ownType;  // in the application's table; 3 where absent
    bool inApplication;
    bool inTool;
    bool inBase;           // the tool table's own fallback
    const char* expected;  // which table answers: "app", "tool", "base" or nothing
};

}  // namespace

TEST(FunctionTable, FindsThroughTheFallbackChain) {
    const Lookup cases[] = {
        {"onlyApp", akUI::Context::ApplicationLevel, true, false, false, "app"},
        {"onlyTool", akUI::Context::Transacted, false, true, false, "tool"},
        {"onlyBase", akUI::Context::Transacted, false, false, true, "base"},
        {"both", akUI::Context::ApplicationLevel, true, true, false, "app"},
        {"toolAndBase", akUI::Context::Transacted, false, true, true, "tool"},
        {"nowhere", akUI::Context::Transacted, false, false, false, ""},
    };
    // The tables are shared by all rows and never cleared, so each row needs a name of its own.
    FunctionTable app, tool, base;
    app.setFallback(&tool);
    tool.setFallback(&base);
    // Holds a reference to each function until the test ends, which keeps the raw pointers
    // returned by add valid after its local f is gone.
    std::vector<vn::Reference<akDYD::Function>> made;
    auto add = [&](FunctionTable& table, const char* name, akUI::Context::OperationType type) {
        Function f = entry(name, type);
        made.push_back(f.getFunction());
        table.add(f);
        return f.getFunction().get();
    };
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.name);
        akDYD::Function* appF = c.inApplication ? add(app, c.name, c.ownType) : nullptr;
        akDYD::Function* toolF = c.inTool ? add(tool, c.name, akUI::Context::Transacted) : nullptr;
        akDYD::Function* baseF = c.inBase ? add(base, c.name, akUI::Context::UntransactedUpdating) : nullptr;
        // The search always starts at app. For "toolAndBase", app has no entry, tool answers, and
        // base's function must not be returned.
        const Function found = app.find(c.name);
        const std::string which = c.expected;
        akDYD::Function* wanted = which == "app"    ? appF
                                  : which == "tool" ? toolF
                                  : which == "base" ? baseF
                                                    : nullptr;
        EXPECT_EQ(found.getFunction().get(), wanted);
        EXPECT_EQ(found.isValid(), wanted != nullptr);
        // A miss yields an empty Function, whose type is also Transacted, so the last branch
        // serves both "tool" and nothing; the pointer check above separates the two.
        const akUI::Context::OperationType type = which == "app"    ? c.ownType
                                                  : which == "base" ? akUI::Context::UntransactedUpdating
                                                                    : akUI::Context::Transacted;
        EXPECT_EQ(found.getOperationType(), type);
    }
}

TEST(FunctionTable, AddingANameAgainReplacesAndReleasesTheEarlierFunction) {
    FunctionTable table;
    akDYD::Function* first = nullptr;
    {
        Function f = entry("save", akUI::Context::Transacted);
        first = f.getFunction().get();
        table.add(f);
        // One reference belongs to f and one to the table.
        EXPECT_EQ(first->referenceCount(), 2);
    }
    EXPECT_EQ(first->referenceCount(), 1) << "the table alone holds it";
    // Keeps the first function alive through the replacement: the count goes from 2 to 1 instead
    // of reaching zero, so it can still be read and its address cannot be reused by the new
    // function.
    vn::Reference<akDYD::Function> keep(first);
    table.add(entry("save", akUI::Context::ApplicationLevel));
    EXPECT_EQ(keep->referenceCount(), 1) << "replaced and released";
    EXPECT_EQ(table.size(), 1);
    EXPECT_NE(table.find("save").getFunction().get(), first);
    EXPECT_EQ(table.find("save").getOperationType(), akUI::Context::ApplicationLevel);
    // An entry re-added under its own name stays.
    table.add(table.find("save"));
    EXPECT_TRUE(table.find("save").isValid());
    EXPECT_EQ(table.size(), 1);
}

TEST(FunctionTable, TheToolsNameIsHiddenOnceTheApplicationAddsIt) {
    FunctionTable app, tool;
    app.setFallback(&tool);
    tool.add(entry("frame", akUI::Context::Transacted));
    EXPECT_EQ(app.find("frame").getOperationType(), akUI::Context::Transacted);
    app.add(entry("frame", akUI::Context::ApplicationLevel));
    EXPECT_EQ(app.find("frame").getOperationType(), akUI::Context::ApplicationLevel);
    app.setFallback(nullptr);
    EXPECT_FALSE(app.find("onlyInTool").isValid());
    const Function empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.getOperationType(), akUI::Context::Transacted);
}

namespace {

int connects = 0;
void connectUnit(akSupport::Broadcaster& bus) {
    ++connects;
    vnRTB::connectGlobal(
        bus.getSignal<akUI::InitializeFunctionsMsg>(0),
        new vnRTB::FunctionArgGlobal<akUI::InitializeFunctionsMsg&>(
            [](akUI::InitializeFunctionsMsg& m) { m.getRegistry()->add(entry("fromUnit")); }));
}

}  // namespace

TEST(RegistrationUnit, ConnectsOncePerBusAndAgainOnANewBus) {
    // The unit outlives each round's bus, so its pending state carries over from one round to the
    // next.
    static akUI::RegistrationUnit unit(&connectUnit);
    connects = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        akSupport::Broadcaster bus;
        akSupport::CallInfo info;
        info.add(&bus);
        // The lambda refers to this round's info, so the provider is reset before the round ends
        // and info is destroyed.
        akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });
        unit.run();
        // The first run clears the pending flag, so this one connects nothing: connects is 1 after
        // round 0 and 2 after round 1.
        unit.run();
        EXPECT_FALSE(unit.isPending());
        EXPECT_EQ(connects, round + 1);
        FunctionTable table;
        akUI::InitializeFunctionsMsg message(&table);
        bus.broadcast(message);
        EXPECT_TRUE(table.find("fromUnit").isValid());
        EXPECT_EQ(table.size(), 1) << "one listener";
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    }
    // Each bus is destroyed at the end of its round, which makes the unit pending again; without
    // that, round 1 would not connect.
    EXPECT_TRUE(unit.isPending()) << "the last bus set the flag again";
}
