/*
 * Tests the layer between C++ resource objects and Lua: userdata blocks that own a counted
 * reference, readers for table fields and arrays, and a parser that runs scripts under step,
 * memory and time limits. In the Binding fixture, scripts make objects with small C functions and
 * pass a result back by storing it under a registry key, where parse() picks it up. Direct calls
 * work on the same state, so what one step leaves on its stack matters to the next. Two tests
 * outside the fixture cover the prelude run ahead of a data file, and the last compares the
 * sandbox's string functions with those of a stock state.
 */
#include <gtest/gtest.h>

#include "Resources/akPLSTLua.h"
#include "Resources/akRESLibrary.h"
#include "Resources/akRESLua.h"
#include "ResourcesTestSupport.h"

namespace lua_binding_test {
namespace {

using namespace akRES;
using restest::TempFolder;
using vnString::CString;
using vnString::IString;

// A state with two classes registered and constructors for them in Lua:
// item(name) and pullout(name) make blocks; keep(block) stores its argument
// under the registry key "ak.resourceLibrary"; library(name) makes a library.
class Binding : public testing::Test {
protected:
    // Parsing later runs in this same state, which is why the functions registered here are
    // globals to the scripts. A class is initialised before the first block of it is pushed; the
    // name given here turns up in messages such as "test.ToolBarItem expected".
    void SetUp() override {
        L = mParser.open();
        ASSERT_TRUE(L);
        UserData<ToolBarItem>::initialize(L, "test.ToolBarItem");
        UserData<ToolBarPulloutItem>::initialize(L, "test.ToolBarPulloutItem");
        UserData<Library>::initialize(L, "test.Library");
        // Drops whatever the calls above left, because tests below expect exactly one value on the
        // stack after one push().
        lua_settop(L, 0);
        lua_register(L, "item", &makeItem);
        lua_register(L, "pullout", &makePullout);
        lua_register(L, "library", &makeLibrary);
        lua_register(L, "keep", &keep);
    }

    // The new object goes to the block, which holds a reference to it until the finaliser lets go.
    // The other two makers work the same way.
    static int makeItem(lua_State* S) {
        UserData<ToolBarItem>::push(S, new ToolBarItem(luaL_checkstring(S, 1), nullptr, "command"));
        return 1;
    }
    static int makePullout(lua_State* S) {
        ToolBarItems none;
        UserData<ToolBarPulloutItem>::push(S, new ToolBarPulloutItem(luaL_checkstring(S, 1), nullptr, none));
        return 1;
    }
    static int makeLibrary(lua_State* S) {
        UserData<Library>::push(S, new Library(luaL_checkstring(S, 1), 0, {}, {}, {}, {}));
        return 1;
    }
    // lua_settop cuts the stack to one value or fills it up with nil, and lua_setfield then pops
    // that value. So keep(L), called from C++ on an empty stack, stores nil and thereby clears the
    // key; with a value at index 1 it would store that instead.
    static int keep(lua_State* S) {
        lua_settop(S, 1);
        lua_setfield(S, LUA_REGISTRYINDEX, "ak.resourceLibrary");
        return 0;
    }

    // Runs a chunk that leaves one value on the stack.
    void push(const char* expression) {
        // The "return " in front turns an expression into a chunk, and lua_pcall is asked for one
        // result, so an expression without a value leaves nil. A failing ASSERT ends only this
        // function, not the test that called it.
        const std::string chunk = std::string("return ") + expression;
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    }

    // Gives null unless the chunk left a Library under the registry key. The file is overwritten
    // by the next call.
    vn::Reference<Library> parse(const std::string& chunk) {
        const std::string path = mFolder.write("script.lua", chunk);
        return mParser.parse<Library>(vnOS::Filename(IString(path.c_str())), "ak.resourceLibrary");
    }

    TempFolder mFolder;
    LuaParser mParser;
    // Belongs to mParser, so it must not be used after mParser.close().
    lua_State* L = nullptr;
};

// The registry key may hold anything a script puts there, so its class is checked: a tool bar
// item, a string or a plain table gives null. In the last case a library is made but not kept, and
// that gives null too.
TEST_F(Binding, ParseTakesOnlyABlockOfTheClassAsked) {
    struct Case {
        const char* chunk;
        const char* library;  // null: empty
    };
    const Case cases[] = {
        {"keep(library('L'))", "L"}, {"keep(item('x'))", nullptr},        {"keep('L')", nullptr},
        {"keep({})", nullptr},       {"local l = library('L')", nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one state, so a library kept by an earlier case could otherwise pass for
        // the result of this one.
        keep(L);  // clears the key
        vn::Reference<Library> library = parse(c.chunk);
        if (c.library) {
            ASSERT_TRUE(library) << c.chunk;
            EXPECT_STREQ(library->getName().c_str(), c.library);
        } else {
            EXPECT_FALSE(library) << c.chunk;
        }
    }
}

// Closing the state finalises the block, which releases its reference. The remaining count of 1 is
// the one parse() took for its caller.
TEST_F(Binding, ParsedObjectOutlivesTheState) {
    vn::Reference<Library> library = parse("keep(library('L'))");
    mParser.close();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->referenceCount(), 1);
}

// A reader makes the list as long as the array and fills only the slots whose block is of its
// class. Two readers run over one table therefore build one mixed list with the positions kept:
// the first sets 'a' and 'c' at 0 and 4, the second sets 'b' at 2, and 5 and 'text' leave null at
// 1 and 3.
TEST_F(Binding, ArrayReaderKeepsForeignSlotsAndMergesTwoClassesByPosition) {
    push("{item('a'), 5, pullout('b'), 'text', item('c')}");
    ToolBarItems items;
    GetUserDataArray<ToolBarItem>()(items, L, -1);  // a relative index
    ASSERT_EQ(items.size(), 5);
    EXPECT_FALSE(items[1]);
    EXPECT_FALSE(items[2]);
    // The second run must neither append, so the size stays 5, nor clear the slots the first one
    // filled.
    GetUserDataArray<ToolBarPulloutItem>()(items, L, lua_gettop(L));
    ASSERT_EQ(items.size(), 5);
    const char* expected[] = {"a", nullptr, "b", nullptr, "c"};
    for (int i = 0; i < 5; ++i) {
        if (!expected[i]) {
            EXPECT_FALSE(items[i]) << i;
            continue;
        }
        ASSERT_TRUE(items[i]) << i;
        EXPECT_STREQ(items[i]->getName().c_str(), expected[i]);
        EXPECT_EQ(items[i]->getKind(), i == 2 ? ToolBarItemBase::kPullout : ToolBarItemBase::kItem);
    }
    // Both readers took off what they pushed; only the table is left.
    EXPECT_EQ(lua_gettop(L), 1);
}

// One list serves all three cases, so a single stray entry would make the later checks fail too.
TEST_F(Binding, ArrayReaderIgnoresWhatIsNoTable) {
    vn::vector<ToolBarItem*> items;
    for (const char* expression : {"nil", "5", "'abc'"}) {
        push(expression);
        GetUserDataArray<ToolBarItem>()(items, L, -1);
        EXPECT_EQ(items.size(), 0) << expression;
        lua_pop(L, 1);
    }
}

// Of the four pointers the map keeps two: the second "bar" replaces the first, and the null is
// skipped. The references declared first own the tool bars, since the vector holds bare pointers.
TEST_F(Binding, AsMapKeepsTheLaterOfTwoNames) {
    vn::Reference<ToolBar> first, second, other;
    ToolBarItems none;
    first = new ToolBar("bar", "", none);
    second = new ToolBar("bar", "", none);
    other = new ToolBar("other", "", none);
    vn::vector<ToolBar*> bars;
    bars.push_back(first.get());
    bars.push_back(other.get());
    bars.push_back(second.get());
    bars.push_back(nullptr);
    vn::map<CString, vn::Reference<ToolBar>> map = asMap(bars);
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map["bar"].get(), second.get());
    EXPECT_EQ(map["other"].get(), other.get());
}

// For integers, booleans and text, the result tells whether the field had a usable value, and the
// output is written only then. A caller can thus set a default beforehand and ignore the result.
TEST_F(Binding, TableFieldReaders) {
    push(
        "{i = 2.7, n = -2.7, b = 1, t = true, f = false, s = 'text', five = 5,"
        " p = {3, 4}, one = {3}, holey = {1, nil, 2}, u = item('u'), w = pullout('w')}");
    const int table = lua_gettop(L);

    int i = 0;
    // Fractions are cut off toward zero: 2.7 gives 2, and -2.7 gives -2, where rounding down would
    // give -3.
    EXPECT_TRUE(integerField(L, table, "i", i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(integerField(L, table, "n", i));
    EXPECT_EQ(i, -2);
    // No field holds 9, so it shows that neither of the two failed reads below wrote to i.
    i = 9;
    EXPECT_FALSE(integerField(L, table, "s", i));
    EXPECT_FALSE(integerField(L, table, "missing", i));
    EXPECT_EQ(i, 9);

    bool flag = true;
    EXPECT_FALSE(booleanField(L, table, "b", flag));  // 1 is no boolean
    EXPECT_TRUE(flag);
    EXPECT_TRUE(booleanField(L, table, "f", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(booleanField(L, table, "t", flag));
    EXPECT_TRUE(flag);

    CString text("old");
    // The read takes two steps: pushTextField leaves the value on the stack and returns its index,
    // and textAt converts what is there. A number counts as text, a boolean does not.
    EXPECT_TRUE(textAt(L, pushTextField(L, table, "five"), text));
    EXPECT_STREQ(text.c_str(), "5");
    EXPECT_TRUE(textAt(L, pushTextField(L, table, "s"), text));
    EXPECT_STREQ(text.c_str(), "text");
    EXPECT_FALSE(textAt(L, pushTextField(L, table, "t"), text));
    EXPECT_FALSE(textAt(L, pushTextField(L, table, "missing"), text));
    EXPECT_STREQ(text.c_str(), "text");

    double x = 9, y = 9;
    // Only a table makes a pair, even a short one like {3}; the bare number 5 further down is
    // refused.
    EXPECT_TRUE(pairAt(L, pushNumbersField(L, table, "p"), x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_TRUE(pairAt(L, pushNumbersField(L, table, "one"), x, y));  // the missing number reads 0
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(pairAt(L, pushNumbersField(L, table, "holey"), x, y));  // nothing past the first hole
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(pairAt(L, pushNumbersField(L, table, "five"), x, y));

    ToolBarItem* object = nullptr;
    EXPECT_TRUE(objectField(L, table, "u", object));
    ASSERT_TRUE(object);
    EXPECT_STREQ(object->getName().c_str(), "u");
    // A result of true says only that the field holds a block, so the pointer needs a null check
    // of its own.
    EXPECT_TRUE(objectField(L, table, "w", object));  // another class: true and null
    EXPECT_EQ(object, nullptr);
    // Just an address to compare with, never followed: a field that holds no block must leave the
    // output as it was.
    object = reinterpret_cast<ToolBarItem*>(&i);
    EXPECT_FALSE(objectField(L, table, "s", object));
    EXPECT_EQ(object, reinterpret_cast<ToolBarItem*>(&i));

    // The push helpers left their values above the table; this removes them all at once.
    lua_settop(L, table);
    EXPECT_EQ(lua_gettop(L), 1);
}

// Issue 180: a field's number was saturated (NaN read as 0); now it goes
// through the one conversion, and a number that is no int or not finite is
// refused naming the function, the argument and the field.
TEST_F(Binding, FieldNumbersOutsideTheirRangeAreRefused) {
    // The expected messages quote the name registered here. The function reads 'n' as an int and
    // 'p' as a list of doubles, so the two rules can be tried apart or together.
    lua_register(L, "spacing", [](lua_State* S) -> int {
        int value = 0;
        integerField(S, 1, "n", value);
        pushNumbersField(S, 1, "p");
        lua_pushinteger(S, value);
        return 1;
    });
    // Both ends of the int range belong to it: -2^31 is read, while 2^31 = 2147483648 is one too
    // many. The numbers of 'p' need only be finite, so 1e308 passes and -1/0 does not. The text
    // for 0/0 breaks off before the value, because NaN is printed differently from platform to
    // platform.
    const struct {
        const char* call;
        const char* error;  // null: read
    } cases[] = {
        {"spacing{n = -2^31, p = {1e308, -1e308}}", nullptr},
        {"spacing{n = 2^31}",
         "bad argument #1 to 'spacing' (field 'n': number 2147483648 outside -2147483648..2147483647)"},
        {"spacing{n = 1e300}",
         "bad argument #1 to 'spacing' (field 'n': number 1e+300 outside -2147483648..2147483647)"},
        {"spacing{n = -2^53}",
         "bad argument #1 to 'spacing' (field 'n': number -9007199254740992 outside "
         "-2147483648..2147483647)"},
        {"spacing{n = 0/0}", "bad argument #1 to 'spacing' (field 'n': number "},
        {"spacing{n = '1e999'}",
         "bad argument #1 to 'spacing' (field 'n': number inf outside -2147483648..2147483647)"},
        {"spacing{p = {1, -1/0}}", "bad argument #1 to 'spacing' (field 'p': number -inf is not finite)"},
    };
    for (const auto& c : cases) {
        const std::string chunk = std::string("return ") + c.call;
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        const int status = lua_pcall(L, 0, 1, 0);
        if (!c.error) {
            EXPECT_EQ(status, 0) << c.call << ": " << lua_tostring(L, -1);
        } else {
            ASSERT_NE(status, 0) << c.call;
            // Searched for, not compared, since Lua can put the position in the script in front of
            // the message.
            EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.error), std::string::npos)
                << lua_tostring(L, -1);
        }
        lua_settop(L, 0);
    }
}

// New numbers go behind what the vector already holds, here the -1. An element that is no number
// still takes a place, as 0, so those after it keep their positions; the nil ends the list, and 6
// is never reached.
TEST_F(Binding, NumberListStopsAtTheFirstHole) {
    push("{1, 2.5, 'x', '4', nil, 6}");
    vn::vector<double> numbers;
    numbers.push_back(-1);
    readNumberList(L, -1, numbers);
    ASSERT_EQ(numbers.size(), 5);
    EXPECT_EQ(numbers[0], -1);
    EXPECT_EQ(numbers[1], 1);
    EXPECT_EQ(numbers[2], 2.5);
    EXPECT_EQ(numbers[3], 0);  // not a number
    EXPECT_EQ(numbers[4], 4);  // a numeric string
    EXPECT_EQ(lua_gettop(L), 1);
}

// This form of textAt() returns the text, and an empty one if there is none. That covers a missing
// field as well as field(7), where the argument is not even a table.
TEST_F(Binding, StringFieldOfTheFirstArgument) {
    lua_register(L, "field", [](lua_State* S) -> int {
        const int name = pushTextField(S, 1, "name");
        // lua_pushstring makes its own copy, so the text returned by textAt() may go away after
        // this statement.
        lua_pushstring(S, textAt(S, name).c_str());
        return 1;
    });
    struct Case {
        const char* call;
        const char* text;
    };
    const Case cases[] = {
        {"field{name = 'n'}", "n"}, {"field{name = 2}", "2"}, {"field{}", ""}, {"field(7)", ""}};
    for (const Case& c : cases) {
        push(c.call);
        EXPECT_STREQ(lua_tostring(L, -1), c.text) << c.call;
        lua_pop(L, 1);
    }
}

// The prelude sets X and then fails. The error is printed once, but the global stays, and the data
// file runs in the same state: plist(array(X)) gives an array with the one number 7.
TEST(LuaPrelude, APreludeWithAnErrorPrintsOnceAndTheFileStillRuns) {
    TempFolder folder;
    Loader loader(nullptr, IString(folder.path().c_str()));
    folder.write("Data/Resources/Resources/Resources.lua", "X = 7\nerror('prelude broke')\n");
    const std::string file = folder.write("data.lua", "plist(array(X))");
    // readLuaFile takes no loader, so this context is what ties the call to the folder with the
    // prelude above.
    restest::LoaderContext context(&loader);
    testing::internal::CaptureStderr();
    vn::Reference<akPLST::Item> result;
    akPLST::readLuaFile(result, IString(file.c_str()));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(restest::occurrences(printed, "Lua parse failed: "), 1) << printed;
    EXPECT_NE(printed.find("prelude broke"), std::string::npos) << printed;
    vn::Reference<akPLST::Array> array = akPLST::asArray(result);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 1);
    vn::Reference<akPLST::Double> x = akPLST::asDouble(array->get(0));
    ASSERT_TRUE(x);  // the prelude's global, set before its error
    EXPECT_EQ(x->value(), 7);
}

// The data file is a plain plist(1), so anything printed would have to come from the bundled
// prelude.
TEST(LuaPrelude, TheBundledPreludeRunsQuietly) {
    TempFolder folder;
    const std::string file = folder.write("data.lua", "plist(1)");
    Loader loader(nullptr);  // the folder of this program, where the build copies the bundle
    // Checked first, because without the file the run could stay quiet with no prelude at all.
    ASSERT_TRUE(std::filesystem::exists(
        makeFilename(loader.getResourcesFolder(), IString("Resources.lua")).path.asCString()));
    restest::LoaderContext context(&loader);
    testing::internal::CaptureStderr();
    vn::Reference<akPLST::Item> result;
    akPLST::readLuaFile(result, IString(file.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(akPLST::asDouble(result));
}

// Issue 115: the finaliser took any userdata as a block of its class, so a
// block of another class or an empty one (newproxy) was freed as one.
TEST_F(Binding, AFinaliserRefusesWhatIsNotItsBlock) {
    // This block stays at stack index 1 for the whole test; the last loop fetches it from there.
    push("item('a')");
    ToolBarItem* item = UserData<ToolBarItem>::get(L, -1);
    ASSERT_TRUE(item);
    // With a reference of its own, the test can still read the count after the block has released
    // the object.
    item->retain();
    const int before = item->referenceCount();
    const char* others[] = {"pullout('p')", "5", "nil"};
    for (const char* other : others) {
        // lua_pcall wants the function below its argument. When it fails, both are replaced by the
        // message, which is popped at the end of the round.
        lua_pushcfunction(L, &UserData<ToolBarItem>::collect);
        push(other);
        EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN) << other;
        EXPECT_NE(std::string(lua_tostring(L, -1)).find("test.ToolBarItem expected"), std::string::npos)
            << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_pushcfunction(L, &UserData<ToolBarItem>::collect);
    lua_newuserdata(L, 0);  // what newproxy made: no room for a pointer
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
    lua_pop(L, 1);
    EXPECT_EQ(item->referenceCount(), before);
    // Its own block: released once, then empty.
    for (int i = 0; i < 2; ++i) {
        // The first round releases the object and empties the block. The second must find it empty
        // and do nothing, as must the collector, which finalises the same block again when the
        // state closes; otherwise the count would drop once too often.
        lua_pushcfunction(L, &UserData<ToolBarItem>::collect);
        lua_pushvalue(L, 1);
        EXPECT_EQ(lua_pcall(L, 1, 0, 0), 0);
    }
    EXPECT_EQ(item->referenceCount(), before - 1);
    // Gives back the reference taken with retain() above.
    item->release();
}

// A script that could reach a metatable could call its finaliser on a foreign block.
// getmetatable() therefore gives false, which cannot be indexed, and newproxy, which makes
// userdata from Lua, does not exist.
TEST_F(Binding, ScriptsCannotReachTheMetatables) {
    struct Case {
        const char* chunk;
        const char* message;
    };
    const Case cases[] = {
        {"getmetatable(item('a')).__gc(pullout('p'))", "attempt to index a boolean value"},
        {"newproxy(true)", "attempt to call global 'newproxy' (a nil value)"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(parse(c.chunk)) << c.chunk;
        const std::string printed = testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the very start, so this tests the beginning of
        // the text.
        EXPECT_EQ(printed.rfind("Lua parse failed: ", 0), 0u) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.chunk << ": " << printed;
    }
    push("getmetatable(item('a'))");
    EXPECT_TRUE(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
}

// A run passes its limits: the script stops, and catching the error does not
// let it go on.
TEST_F(Binding, ARunStopsAtItsLimitsAndNamesTheFile) {
    // Small limits end each script soon. 8 << 20 is 8388608 bytes; the memory scripts double a
    // one-byte string, which reaches 2^23 = 8388608 characters at the 23rd doubling, well before
    // the 40 their loop asks for.
    LuaLimits limits;
    limits.steps = 200'000;
    limits.memory = size_t(8) << 20;
    mParser.setLimits(limits);
    struct Case {
        const char* name;
        const char* chunk;
        const char* reason;
    };
    // Each script ends in keep(), so a library would turn up if a run got past its limit. The
    // cases with pcall show that catching the error does not help, and the coroutine that work in
    // another Lua thread is counted as well.
    const Case cases[] = {
        {"endless loop", "for i = 1, 1e21 do end keep(library('L'))", "runs past 200000 steps"},
        {"caught endless loop",
         "while true do pcall(function() while true do end end) end keep(library('L'))",
         "runs past 200000 steps"},
        {"a loop in a coroutine", "coroutine.wrap(function() while true do end end)() keep(library('L'))",
         "runs past 200000 steps"},
        {"memory", "local s = 'x' for i = 1, 40 do s = s .. s end keep(library('L'))",
         "needs more than 8 MB of memory"},
        {"caught memory",
         "pcall(function() local s = 'x' for i = 1, 40 do s = s .. s end end) keep(library('L'))",
         "needs more than 8 MB of memory"},
    };
    for (const Case& c : cases) {
        keep(L);  // clears the key
        const std::string path = mFolder.write("script.lua", c.chunk);
        testing::internal::CaptureStderr();
        vn::Reference<Library> library =
            mParser.parse<Library>(vnOS::Filename(IString(path.c_str())), "ak.resourceLibrary");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(library) << c.name;
        // The whole output is compared, so the failure is reported exactly once, even where the
        // script caught the error itself.
        EXPECT_EQ(printed, "Lua parse failed: " + path + ": " + c.reason + "\n") << c.name;
    }
    // The time, for the work Lua does not count: a run past it stops too.
    limits.steps = 1'000'000'000'000'000;
    limits.seconds = 0.01;
    mParser.setLimits(limits);
    keep(L);
    const std::string path = mFolder.write("script.lua", "for i = 1, 1e21 do end keep(library('L'))");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mParser.parse<Library>(vnOS::Filename(IString(path.c_str())), "ak.resourceLibrary"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Lua parse failed: " + path + ": runs past 0.01 seconds\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "standard output is the program's";
    // Without this the 0.01 seconds would hold for the run below too. The state is not opened
    // anew, so library() and keep() are still registered.
    mParser.setLimits(LuaLimits());
    // The state goes on serving: the limits hold for each run anew.
    keep(L);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(parse("for i = 1, 1000 do end keep(library('L'))"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The sandbox's own string functions, whose work is counted, answer as Lua's
// own do: each expression runs in a state of the stock libraries and in a
// sandboxed one, and their values (or errors) are the same.
TEST(LuaStrings, TheCountedFunctionsAnswerAsLuasOwn) {
    // The expressions wrapped in pcall turn an error into ordinary results, false and a message,
    // so the wording of the errors is compared too. A double backslash reaches Lua as a single
    // one: '\\0' is Lua's escape for a zero byte.
    const char* const cases[] = {
        "string.find('hello world', 'o w')",
        "string.find('hello world', 'l+')",
        "string.find('hello', 'l', 1, true)",
        "string.find('a.b', '.', 1, true)",
        "string.find('a.b', '.')",
        "string.find('hello', '')",
        "string.find('hello', 'xyz')",
        "string.find('hello', 'l', -2)",
        "string.find('hello', 'h', 10)",
        "string.find('hello', 'o', -100)",
        "string.find('a\\0b', '\\0', 1, true)",
        "string.find('a+b', 'a+b')",
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.match('  trim  ', '^%s*(.-)%s*$')",
        "string.match('f[[x]]', '%b[]')",
        "string.match('THE (quick) fox', '%f[%a]%a+', 5)",
        "string.match('hello', '()ll()')",
        "string.match('abcabc', '(a)(b)c%1%2')",
        "string.match('2024-01-02', '(%d+)-(%d+)-(%d+)')",
        "string.match('x', '[%]]')",
        "string.match(']', '[%]]')",
        "string.match('a-b', '[a-]+')",
        "string.match('^a', '^^a')",
        "string.match('end$', 'd%$$')",
        "string.match('a$b', 'a$b')",
        "string.match('aaa', 'a-b')",
        "string.match('aaab', 'a-b')",
        "string.match('abc', 'a?b?c?d?')",
        "string.match('A1 b2', '%u%d')",
        "string.match('tab\\there', '%c')",
        "string.match('x9f', '%x+')",
        "string.match('..;', '%p+')",
        "string.match('abc', '[^b]+', 2)",
        "string.match('abc', '[b-c]+')",
        "string.match('hello', '.-(l+)(.*)')",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(%w+)', '<%1>')",
        "string.gsub('hello', '', '-')",
        "string.gsub('abc', '%w', '%0%0', 2)",
        "string.gsub('$name is $age', '%$(%w+)', {name = 'Ada', age = 36})",
        "string.gsub('abc', '.', function(c) return c:upper() end)",
        "string.gsub('abc', '.', function(c) if c == 'b' then return false end return 1 end)",
        "string.gsub('a,b,,c', ',', ';')",
        "string.gsub('hello', '^h', 'H')",
        "string.gsub('hello', '^x', 'H')",
        "string.gsub('x = 1', '%s', '%%')",
        "string.gsub('abc', 'b', 7)",
        "(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v "
        "end "
        "return table.concat(t, ' ') end)()",
        "(function() local t = {} for w in string.gmatch('one two  three', '%a+') do t[#t + 1] = w end "
        "return table.concat(t, '|') end)()",
        "(function() local n = 0 for w in string.gmatch('abc', '') do n = n + 1 end return n end)()",
        "(function() local t = {} for p in string.gmatch('abc', '()') do t[#t + 1] = p end "
        "return table.concat(t, ',') end)()",
        "string.rep('ab', 3)",
        "string.rep('ab', 0)",
        "string.rep('', 5)",
        "string.rep('x', -1)",
        "('x'):find('x')",
        "('hello'):gsub('l', 'L')",
        "pcall(string.find, 'a', '%')",
        "pcall(string.find, 'a', '[a')",
        "pcall(string.match, 'a', '(()')",
        "pcall(string.match, 'a', 'a)')",
        "pcall(string.gsub, 'a', '(a)', '%2')",
        "pcall(string.match, 'a', '%1')",
        "pcall(string.find, 'a', '%f')",
        "pcall(string.gsub, 'abc', '%w', true)",
        "pcall(string.gsub, 'abc', '%w', {a = {}})",
        "pcall(string.match, 'a', '%b')",
        "pcall(string.rep)",
        "pcall(string.find)",
    };
    // Writes each result as its type and value, so the number 7 and the string '7' differ, and so
    // do one nil and no result. A chunk that does not compile or run gives "error: " and its
    // message, which makes failures comparable as well.
    const auto answers = [](lua_State* S, const char* expression) {
        const std::string chunk = std::string("return ") + expression;
        std::string out;
        if (luaL_loadstring(S, chunk.c_str()) != 0 || lua_pcall(S, 0, LUA_MULTRET, 0) != 0)
            return "error: " + std::string(lua_tostring(S, -1) ? lua_tostring(S, -1) : "?");
        for (int i = 1; i <= lua_gettop(S); ++i) {
            // The type has to be taken before lua_tolstring, which turns a number on the stack
            // into a string.
            out += luaL_typename(S, i);
            out += ':';
            if (lua_isstring(S, i)) {
                size_t length = 0;
                const char* text = lua_tolstring(S, i, &length);
                // Appended by length, since a Lua string may contain zero bytes.
                out.append(text, length);
            } else if (lua_isboolean(S, i)) {
                out += lua_toboolean(S, i) ? "true" : "false";
            }
            out += ' ';
        }
        lua_settop(S, 0);
        return out;
    };
    lua_State* stock = luaL_newstate();
    luaL_openlibs(stock);
    LuaParser parser;
    lua_State* sandbox = parser.open();
    ASSERT_TRUE(sandbox);
    for (const char* expression : cases)
        EXPECT_EQ(answers(sandbox, expression), answers(stock, expression)) << expression;
    // Only the stock state is closed by hand; the sandboxed one belongs to the parser.
    lua_close(stock);
}

}  // namespace
}  // namespace lua_binding_test
