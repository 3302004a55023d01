/*
 * Runs small Lua scripts through akUI::readPropertySet and checks the property set that comes
 * back, or the message on stderr when a script is stopped. The fixture makes a temporary bundle
 * folder, points a loader at it and installs a CallInfo provider through which the reader finds
 * that loader. A test hands its script to read, which writes it into the bundle as Test.lua and
 * has it evaluated. The provider is set on the class, not on an object, so the fixture has to
 * reset it before its own members go.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Application/UI/akUIPropertyScript.h"
#include "Base/vnBitField.h"
#include "Resources/ResourcesTestSupport.h"
#include "Resources/akRESLoader.h"
#include "Resources/akRESLua.h"
#include "Support/akBoundedValue.h"
#include "Support/akCallInfo.h"
#include "Support/akProperty.h"
#include "Support/akPropertyAccess.h"

namespace property_script_test {
namespace {

namespace fs = std::filesystem;

// A bundle folder of its own: scripts go to its UI folder, and the loader in
// the call information finds them there.
class PropertyScript : public ::testing::Test {
protected:
    PropertyScript() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "propsXXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "no folder";
        root = pattern;
        fs::create_directories(root / "Data/Resources/UI");
        fs::create_directories(root / "Data/Resources/Resources");
        std::ofstream(root / "Data/Resources/Resources/Resources.lua") << "-- prelude\n";
        loader = std::make_unique<akRES::Loader>(nullptr, vnString::IString(root.c_str()));
        info.add(loader.get());
        // The provider returns this fixture's info by reference, so it is valid only as long as
        // the fixture lives.
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return info; });
    }
    ~PropertyScript() override {
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        // With an error code passed in, a failed removal is reported there instead of thrown out
        // of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    vn::Reference<akSupport::PropertySet> read(const std::string& script) {
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before the reader opens it. Opening truncates the file, so a test may call read again
        // with another script.
        std::ofstream(root / "Data/Resources/UI/Test.lua") << script;
        return akUI::readPropertySet(vnString::IString("Test.lua"));
    }

    fs::path root;
    std::unique_ptr<akRES::Loader> loader;
    // Given the loader as a raw pointer, so it is declared after the loader and destroyed before
    // it.
    akSupport::CallInfo info;
};

// Lists the names in the set's own iteration order, which the tests expect to be sorted:
// properties made as b, up, down, d, c, t come back as b, c, d, down, t, up.
std::vector<std::string> names(const akSupport::PropertySet& set) {
    std::vector<std::string> out;
    for (const auto& entry : set.properties()) out.emplace_back(entry.first.c_str());
    return out;
}

TEST_F(PropertyScript, ReadsEachKindWithItsValue) {
    // createPropertySet takes the table s and then one list per kind, in the order bool, enum,
    // double, colour, string. The scripts below rely on these positions.
    vn::Reference<akSupport::PropertySet> set = read(R"(
        local s = { PropertySet = "Test" }
        createPropertySet(s,
            { createBoolPty(s, "b", true) },
            { createEnumPty(s, "up", 2.9), createEnumPty(s, "down", -2.9) },
            { createDoublePty(s, "d", { 0.5, 0, 2 }) },
            { createColorPty(s, "c", { 0.25, 0.5, 0.75, 1 }) },
            { createStringPty(s, "t", "text") })
    )");
    ASSERT_TRUE(set);
    EXPECT_EQ(names(*set), (std::vector<std::string>{"b", "c", "d", "down", "t", "up"}));
    EXPECT_TRUE(akSupport::get<bool>(set->find("b")));
    EXPECT_EQ(akSupport::get<int>(set->find("up")), 2) << "toward zero";
    EXPECT_EQ(akSupport::get<int>(set->find("down")), -2) << "toward zero";
    // The script's { 0.5, 0, 2 } is read as value, minimum, maximum.
    const auto d = akSupport::get<akSupport::BoundedDouble>(set->find("d"));
    EXPECT_EQ(d.value(), 0.5);
    EXPECT_EQ(d.minimum(), 0.0);
    EXPECT_EQ(d.maximum(), 2.0);
    const auto c = akSupport::get<vnUtil::Color>(set->find("c"));
    // 0.25 and 1 are exact in binary, so these floats need no tolerance.
    EXPECT_EQ(c.red, 0.25f);
    EXPECT_EQ(c.alpha, 1.0f);
    EXPECT_EQ(akSupport::get<vnString::CString>(set->find("t")), vnString::CString("text"));
    EXPECT_EQ(set->referenceCount(), 1) << "the Lua state is gone; the result alone holds the set";
}

TEST_F(PropertyScript, OddScriptsGiveTheSetTheySay) {
    // hasSet tells a missing set from an empty one. An error raised after createPropertySet still
    // yields the set already made, here without properties, while an argument refused inside the
    // call's lists stops the script before there is a set.
    const struct {
        const char* name;
        const char* script;
        bool hasSet;
        std::vector<std::string> properties;
    } cases[] = {
        {"an object of another kind in a list is skipped",
         R"(local s = {} createPropertySet(s, { createEnumPty(s, "e", 1), createBoolPty(s, "b", false), 7 }))",
         true,
         {"b"}},
        {"the second set wins",
         R"(local s = {} createPropertySet(s, { createBoolPty(s, "first", true) })
            createPropertySet(s, { createBoolPty(s, "second", true) }))",
         true,
         {"second"}},
        {"nil and missing lists are empty",
         R"(local s = {} createPropertySet(s, nil, nil, { createDoublePty(s, "d", { 1, 0, 2 }) }))",
         true,
         {"d"}},
        {"properties but no set", R"(local s = {} createBoolPty(s, "b", true))", false, {}},
        {"a failing script", R"(local s = {} createPropertySet(s, {}) error("stop"))", true, {}},
        {"a script that does not parse", "createPropertySet(", false, {}},
        {"a colour of three numbers is refused",
         R"(local s = {} createPropertySet(s, {}, {}, {},
            { createColorPty(s, "c", { 1, 2, 3 }) }))",
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vn::Reference<akSupport::PropertySet> set = read(c.script);
        ASSERT_EQ(bool(set), c.hasSet);
        if (set) {
            EXPECT_EQ(names(*set), c.properties);
        }
    }
}

TEST_F(PropertyScript, AMissingFileOrNoLoaderGivesNothing) {
    EXPECT_FALSE(akUI::readPropertySet(vnString::IString("None.lua")));
    // The provider below refers to this local, so it must not be used after the test body returns;
    // the fixture's destructor replaces it.
    akSupport::CallInfo empty;
    akSupport::CallInfo::setProvider([&empty]() -> const akSupport::CallInfo& { return empty; });
    EXPECT_FALSE(akUI::readPropertySet(vnString::IString("Test.lua")));
}

TEST_F(PropertyScript, ScriptsCannotReachTheFileSystem) {
    const fs::path target = root / "written";
    std::string quoted = "\"";
    quoted.append(target.string()).append("\"");
    const char* const forms[] = {"os.execute(\"touch \" .. %s)", "io.open(%s, \"w\")", "dofile(%s)",
                                 "require(\"os\").execute(\"touch \" .. %s)"};
    for (const char* form : forms) {
        std::string call = form;
        // Puts the quoted path in place of the two characters of %s, so the second form becomes
        // io.open("<root>/written", "w").
        call.replace(call.find("%s"), 2, quoted);
        SCOPED_TRACE(call);
        // createPropertySet comes after the forbidden call, so getting no set shows that the call
        // raised an error and did not just return quietly.
        vn::Reference<akSupport::PropertySet> set =
            read("local s = {} " + call + " createPropertySet(s, { createBoolPty(s, \"b\", true) })");
        EXPECT_FALSE(set) << "the call fails and stops the script";
        EXPECT_FALSE(fs::exists(target));
    }
}

// Issue 180: createEnumPty saturated its number (NaN read as 0), and the
// colour and bounded numbers took NaN and the infinities. The value goes
// through the one conversion to an int; the others are refused when not
// finite; each naming the function and the argument.
TEST_F(PropertyScript, NumbersThatAreNoIntOrNotFiniteAreRefused) {
    // X marks where the edge number goes. Only the createEnumPty row ends in true: its number
    // becomes an int, while the other two keep fractions.
    const restest::NumberArgument calls[] = {
        {"createEnumPty(s, 'e', X)", "bad argument #3 to 'createEnumPty' (number ", true},
        {"createColorPty(s, 'c', {0, X, 0, 1})", "bad argument #3 to 'createColorPty' (number ", false},
        {"createDoublePty(s, 'd', {0, -1, X})", "bad argument #3 to 'createDoublePty' (number ", false},
    };
    for (const restest::NumberArgument& c : calls)
        restest::expectEdgeNumbers(c, [this](const std::string& call, std::string& printed) {
            testing::internal::CaptureStderr();
            // The same call fills the enum, double and colour lists, so one script serves the
            // three functions. The list of the matching kind takes the property and the others
            // skip it, which leaves exactly one. A refused number stops the script at the first
            // call, before any set is made.
            const vn::Reference<akSupport::PropertySet> set =
                read("local s = {} createPropertySet(s, {}, {" + call + "}, {" + call + "}, {" + call + "})");
            printed = testing::internal::GetCapturedStderr();
            return set && set->properties().size() == 1u;
        });
}

// Issue 180: createPropertySet walked each list to its border: a table of
// 86 properties whose border Lua 5.1 finds at 1,107,296,255 took two
// minutes. It walks the values the list holds.
TEST_F(PropertyScript, ListsAreWalkedByTheValuesTheyHold) {
    const double start = restest::threadSeconds();
    // The table goes in as all five lists, so each of them has to be walked, though only the bool
    // list keeps the two properties. The one at index 7 must be found as well as the one that far
    // was given.
    const vn::Reference<akSupport::PropertySet> set =
        read(std::string(restest::kFarBorder) +
             "local s = {} local t = far(createBoolPty(s, 'b', true)) t[7] = createBoolPty(s, 'c', false) "
             "createPropertySet(s, t, t, t, t, t)");
    const double took = restest::threadSeconds() - start;
    ASSERT_TRUE(set);
    EXPECT_EQ(names(*set), (std::vector<std::string>{"b", "c"}));
    // The bound is the time a script is allowed by default, so a walk up to the far border would
    // fail here.
    EXPECT_LT(took, akRES::LuaLimits().seconds);
}

// Issue 180: a property made before its block leaked when the memory cap
// stopped the script in the block's allocation. The block is made first.
TEST_F(PropertyScript, AFunctionStoppedAtTheCapLeavesNothingBehind) {
    // The cap stops the calls, not the chunk before them.
    testing::internal::CaptureStderr();
    // The control run: with the padding in place a plain createPropertySet still succeeds and
    // prints nothing, so a message in the loop below comes from the repeated calls.
    EXPECT_TRUE(read("s, d = {}, {0, 0, 1, 1} " + restest::padNearTheCap() + "createPropertySet(s)"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The table d = {0, 0, 1, 1} serves two calls: as a bounded number it is value 0 in 0..1, with
    // the fourth entry to spare, and as a colour it is four components.
    for (const char* call :
         {"createBoolPty(s, 'b', true)", "createEnumPty(s, 'e', 1)", "createStringPty(s, 't', 'x')",
          "createDoublePty(s, 'd', d)", "createColorPty(s, 'c', d)", "createPropertySet(s)"}) {
        SCOPED_TRACE(call);
        testing::internal::CaptureStderr();
        const vn::Reference<akSupport::PropertySet> set =
            read("s, d = {}, {0, 0, 1, 1} " + restest::callUntilTheCap(call));
        const std::string printed = testing::internal::GetCapturedStderr();
        // Only the message is asserted. A property left behind would show up in the leak check at
        // exit of an address sanitizer build.
        EXPECT_NE(printed.find("needs more than 32 MB of memory"), std::string::npos) << printed;
        (void)set;
    }
}

// Issue 185: each function copied its texts out of Lua unseen by the
// script's 32 MB, which holds a text once however often it is passed: a
// loop over one 1-MB text took gigabytes. The copies count against the
// script's memory, which stops it.
TEST_F(PropertyScript, TextsCopiedOutOfLuaCountAgainstItsMemory) {
    for (const char* call : {"createStringPty(s, 'n' .. i, t)", "createBoolPty(s, t, true)"}) {
        SCOPED_TRACE(call);
        testing::internal::CaptureStderr();
        // Lua holds the 1-MB text t once, but 40 calls copy 40 MB out of it, past the cap of 32.
        // The first form copies it as a value, the second as a name. The results go in as both the
        // bool and the string list, so either form would find its place if the script got that
        // far.
        const vn::Reference<akSupport::PropertySet> set =
            read(std::string("local s, t, l = {}, string.rep('x', 2^20), {} for i = 1, 40 do l[i] = ") +
                 call + " end createPropertySet(s, l, {}, {}, {}, l)");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(set);
        EXPECT_NE(printed.find("Test.lua: needs more than 32 MB of memory"), std::string::npos) << printed;
    }
    // Ten copies are well within it.
    const vn::Reference<akSupport::PropertySet> set = read(
        "local s, t, l = {}, string.rep('x', 2^20), {} for i = 1, 10 do l[i] = createStringPty(s, 'n' .. "
        "i, t) end createPropertySet(s, {}, {}, {}, {}, l)");
    ASSERT_TRUE(set);
    // The names n1 to n10 differ, so none replaces another and ten properties remain.
    EXPECT_EQ(set->properties().size(), 10u);
}

// Issue 185: createColorPty kept -1e308 in a float, out of its range. A
// number a float cannot hold is refused by name, as integers are.
TEST_F(PropertyScript, AColourOutsideAFloatsRangeIsRefused) {
    // 3.5e38 lies just past the largest float, about 3.4028235e38, and the others far past it. All
    // three are finite doubles, so a check for infinity on the Lua number would let them through.
    for (const char* number : {"-1e308", "3.5e38", "1e39"}) {
        SCOPED_TRACE(number);
        testing::internal::CaptureStderr();
        const vn::Reference<akSupport::PropertySet> set =
            read(std::string("local s = {} createPropertySet(s, {}, {}, {}, {createColorPty(s, 'c', {0, ") +
                 number + ", 0, 1})}, {})");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(set);
        EXPECT_NE(printed.find("bad argument #3 to 'createColorPty' (number "), std::string::npos) << printed;
        EXPECT_NE(printed.find(" outside -3.4028235e+38..3.4028235e+38 (a float)"), std::string::npos)
            << printed;
    }
    // Just inside the negative limit, so the range check must accept it.
    const vn::Reference<akSupport::PropertySet> set = read(
        "local s = {} createPropertySet(s, {}, {}, {}, {createColorPty(s, 'c', {0, -3.4028234e38, 0, 1})}, "
        "{})");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->properties().size(), 1u);
}

}  // namespace
}  // namespace property_script_test
