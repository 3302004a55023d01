#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <vector>

#include "Resources/akPLSTLua.h"
#include "Resources/akRESLua.h"
#include "ResourcesTestSupport.h"

extern const char vnTestPath_LUA_FUZZ_DICTIONARY[];

using namespace akPLST;
using restest::TempFolder;
using vnString::CString;
using vnString::IString;

namespace {

vn::Reference<Item> number(double v) { return new Double(v); }
vn::Reference<Item> text(const char* s) { return new String(CString(s)); }

vn::Reference<Item> arrayOf(std::initializer_list<vn::Reference<Item>> items) {
    vn::Reference<Array> a(new Array);
    for (const vn::Reference<Item>& item : items) a->append(item);
    return a;
}

vn::Reference<Item> dictOf(std::initializer_list<std::pair<const char*, vn::Reference<Item>>> entries) {
    vn::Reference<Dictionary> d(new Dictionary);
    for (const auto& [key, value] : entries) d->set(key, value);
    return d;
}

std::string written(const vn::Reference<Item>& root) {
    TempFolder folder;
    const std::string path = folder.file("out.lua");
    EXPECT_TRUE(writeLuaFile(IString(path.c_str()), root));
    return restest::readFile(path);
}

vn::Reference<Item> read(const std::string& path) {
    vn::Reference<Item> result(new Bool(true));  // must be replaced
    readLuaFile(result, IString(path.c_str()));
    return result;
}

// Reads a chunk and returns what it printed.
vn::Reference<Item> readChunk(const std::string& chunk, std::string* printed = nullptr) {
    TempFolder folder;
    const std::string path = folder.write("in.lua", chunk);
    testing::internal::CaptureStderr();
    vn::Reference<Item> result = read(path);
    const std::string out = testing::internal::GetCapturedStderr();
    if (printed) *printed = out;
    return result;
}

// Same shape and the same values; numbers bit for bit, NaN equal to NaN.
bool sameValues(const Item* a, const Item* b) {
    if (!a || !b) return a == b;
    if (!a->sameShape(b)) return false;
    if (auto x = dynamic_cast<const Double*>(a)) {
        const double u = x->value(), v = static_cast<const Double*>(b)->value();
        if (std::isnan(u)) return std::isnan(v);
        return std::memcmp(&u, &v, sizeof u) == 0;
    }
    if (auto x = dynamic_cast<const String*>(a)) return x->value() == static_cast<const String*>(b)->value();
    if (auto x = dynamic_cast<const Bool*>(a)) return x->value() == static_cast<const Bool*>(b)->value();
    if (auto x = dynamic_cast<const Array*>(a)) {
        auto y = static_cast<const Array*>(b);
        for (int i = 0; i < x->size(); ++i)
            if (!sameValues(x->get(i).get(), y->get(i).get())) return false;
        return true;
    }
    auto x = static_cast<const Dictionary*>(a);
    auto y = static_cast<const Dictionary*>(b);
    for (const auto& entry : x->entries())
        if (!sameValues(entry.second.get(), y->get(entry.first).get())) return false;
    return true;
}

// A chunk run in a sandbox of the given limits that knows plist; the
// processor time it took in took.
struct LimitedRun {
    TempFolder folder;
    std::string path, printed;
    bool read = false;
    double took = 0;

    LimitedRun(const std::string& chunk, const akRES::LuaLimits& limits) {
        path = folder.write("in.lua", chunk);
        akRES::LuaParser parser;
        lua_State* L = parser.open();
        if (!L) return;
        parser.setLimits(limits);
        lua_register(L, "plist", &luaPlist);
        akRES::UserData<Item>::initialize(L, "test.Root");
        testing::internal::CaptureStderr();
        const double start = restest::threadSeconds();
        read = parser.run(path.c_str());
        took = restest::threadSeconds() - start;
        printed = testing::internal::GetCapturedStderr();
    }
};

// The reader's limits with its clock far off: a case that names another
// limit reaches it however busy the machine is.
akRES::LuaLimits clockFarOff() {
    akRES::LuaLimits limits;
    limits.seconds = 600;
    return limits;
}

// The step limit and the clock, each alone (the other far off), with the
// words a run stopped at it ends with.
enum LimitKind { kSteps = 1, kClock = 2 };
struct OneLimit {
    LimitKind kind;
    akRES::LuaLimits limits;
    const char* reason;
};

std::vector<OneLimit> eachLimitAlone() {
    const akRES::LuaLimits steps = clockFarOff();
    akRES::LuaLimits clock;
    clock.steps = 1'000'000'000'000'000;
    clock.seconds = 1;
    return {{kSteps, steps, "runs past 10000000 steps"}, {kClock, clock, "runs past 1 seconds"}};
}

// The chunk run under the limit reads nothing, says which limit it ran
// past, and stops within the limit and a second of work (work the clock
// does not see runs on past it).
void expectStopsAt(const OneLimit& limit, const std::string& name, const std::string& chunk) {
    SCOPED_TRACE(name + ", " + limit.reason);
    const LimitedRun run(chunk, limit.limits);
    EXPECT_FALSE(run.read);
    EXPECT_EQ(run.printed.rfind("Lua parse failed: " + run.path + ": " + limit.reason, 0), 0u)
        << run.printed.substr(0, 200);
    // Only a run past its limit breaks this bound.
    EXPECT_LT(run.took, limit.limits.seconds + 1);
}

}  // namespace

TEST(LuaText, WritesTreesByteForByte) {
    struct Case {
        const char* name;
        vn::Reference<Item> root;
        const char* expected;
    };
    const Case cases[] = {
        {"dictionary with an array", dictOf({{"a", number(1)}, {"b", arrayOf({new Bool(true), text("x")})}}),
         "plist(\n"
         "    dict(\n"
         "        \"a\", 1,\n"
         "        \"b\", array(\n"
         "            true,\n"
         "            \"x\"\n"
         "        )\n"
         "    )\n"
         ")\n"},
        {"empty dictionary", new Dictionary, "plist(\n    dict(\n        \n    )\n)\n"},
        {"empty array", new Array, "plist(\n    array(\n        \n    )\n)\n"},
        {"a scalar root", new Bool(false), "plist(\n    false\n)\n"},
        // Issue 115: an empty slot was written as nothing.
        {"empty slots", arrayOf({vn::Reference<Item>(), dictOf({{"a", vn::Reference<Item>()}})}),
         "plist(\n"
         "    array(\n"
         "        nil,\n"
         "        dict(\n"
         "            \"a\", nil\n"
         "        )\n"
         "    )\n"
         ")\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.root), c.expected) << c.name;
}

TEST(LuaText, NumbersAreTheShortestTextThatReadsBack) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.1, "0.1"},
        {3, "3"},
        {1e6, "1e+06"},
        {1e-5, "1e-05"},
        {0.123456789, "0.123456789"},  // "%g" cut it to 0.123457 (issue 63)
        {-2.5, "-2.5"},
        {inf, "1e309"},
        {-inf, "-1e309"},
        {std::nan(""), "-\"nan\""},
        {0, "0"},
        {-0.0, "tonumber(\"-0\")"},
    };
    for (const Case& c : cases) {
        const std::string out = written(number(c.value));
        EXPECT_EQ(out, std::string("plist(\n    ") + c.text + "\n)\n") << c.text;
    }
}

TEST(LuaText, TextsAreEscapedAndReadBackUnchanged) {
    struct Case {
        const char* value;
        const char* written;
    };
    const Case cases[] = {
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\\nlines\""},
        {"\x01"
         "9",
         "\"\\0019\""},
        {"\") os.exit() --", "\"\\\") os.exit() --\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.file("t.lua");
        ASSERT_TRUE(writeLuaFile(IString(path.c_str()), dictOf({{c.value, text(c.value)}})));
        EXPECT_NE(restest::readFile(path).find(c.written), std::string::npos) << c.value;
        vn::Reference<Item> back = read(path);
        vn::Reference<Dictionary> dict = asDictionary(back);
        ASSERT_TRUE(dict) << c.value;
        vn::Reference<String> s = asString(dict->get(c.value));
        ASSERT_TRUE(s) << c.value;
        EXPECT_STREQ(s->value().c_str(), c.value);
    }
}

TEST(LuaText, WritingIntoAMissingFolderCreatesNothing) {
    TempFolder folder;
    const std::string path = folder.file("missing/out.lua");
    EXPECT_FALSE(writeLuaFile(IString(path.c_str()), number(1)));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(LuaText, RewritingReplacesTheFileAndLeavesNoTemporary) {
    TempFolder folder;
    const std::string path = folder.write("out.lua", "old text that is longer than the new one");
    ASSERT_TRUE(writeLuaFile(IString(path.c_str()), number(2)));
    EXPECT_EQ(restest::readFile(path), "plist(\n    2\n)\n");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(LuaText, ReaderCases) {
    struct Case {
        const char* name;
        const char* chunk;
        vn::Reference<Item> expected;  // empty: an empty result
    };
    const Case cases[] = {
        {"keys in byte order", "plist(dict('b', 2, 'a', 1))", dictOf({{"a", number(1)}, {"b", number(2)}})},
        {"an unpaired last argument is ignored", "plist(dict('a', 1, 'b'))", dictOf({{"a", number(1)}})},
        {"a number key is text", "plist(dict(1, true))", dictOf({{"1", new Bool(true)}})},
        {"a fractional number key in Lua's form", "plist(dict(0.5, 1))", dictOf({{"0.5", number(1)}})},
        {"a repeated key keeps the last pair", "plist(dict('a', 1, 'a', 2))", dictOf({{"a", number(2)}})},
        {"empty constructors", "plist(array(dict(), array()))", arrayOf({new Dictionary, new Array})},
        {"the last plist wins", "plist(5) plist('x')", text("x")},
        {"no plist", "local x = dict('a', 1)", vn::Reference<Item>()},
        {"plain Lua runs", "local t = {} for i = 1, 3 do t[i] = i * i end plist(array(unpack(t)))",
         arrayOf({number(1), number(4), number(9)})},
        {"a plist root is no value", "plist(array(plist(1)))", arrayOf({vn::Reference<Item>()})},
        {"a failure after plist keeps the root", "plist(7) error('late')", number(7)},
    };
    for (const Case& c : cases) {
        vn::Reference<Item> result = readChunk(c.chunk);
        EXPECT_TRUE(sameValues(result.get(), c.expected.get())) << c.name;
    }
}

TEST(LuaText, LuaTableAsValueIsAnEmptyReference) {
    vn::Reference<Array> array = asArray(readChunk("plist(array(1, {2}, 3))"));
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 3);
    EXPECT_TRUE(array->get(0));
    EXPECT_FALSE(array->get(1));
    EXPECT_TRUE(array->get(2));
}

TEST(LuaText, FailuresPrintLuasMessageAndReadEmpty) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string chunk;  // empty: no file at all
        const char* message;
    };
    const Case cases[] = {
        {"syntax error", "plist(dict('a', 1)", "')' expected"},
        {"missing file", "", "cannot open"},
        {"run-time error", "error('broken')", "broken"},
        // Issue 63: a table as error value printed a null text.
        {"error value that is no text", "error({})", "in.lua: table\n"},
        // Raised inside C functions, without a position.
        {"comparison inside sort", "local t = {} table.sort({t, t, t})", "in.lua: attempt to compare"},
        {"C stack overflow", "tostring(setmetatable({}, {__tostring = function(t) return tostring(t) end}))",
         "in.lua: C stack overflow"},
    };
    for (const Case& c : cases) {
        std::string printed;
        vn::Reference<Item> result;
        if (c.chunk.empty()) {
            testing::internal::CaptureStderr();
            result = read(folder.file("absent.lua"));
            printed = testing::internal::GetCapturedStderr();
        } else {
            result = readChunk(c.chunk, &printed);
        }
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(printed.rfind("Lua parse failed: ", 0), 0u) << c.name << ": " << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
        // The file is named once, whoever raised the error.
        EXPECT_EQ(restest::occurrences(printed, c.chunk.empty() ? "absent.lua" : "in.lua"), 1)
            << c.name << ": " << printed;
        EXPECT_EQ(restest::occurrences(printed, "\n"), 1) << c.name << ": " << printed;
    }
}

// A data file's print and its failure go to standard error; standard output
// is left to the program that reads the file.
TEST(LuaText, PrintAndFailuresGoToStandardError) {
    struct Case {
        const char* chunk;
        const char* printed;  // on standard error; "PATH" stands for the file
        bool read;
    };
    const Case cases[] = {
        {"print('a', 1, nil, true) plist('x')", "a\t1\tnil\ttrue\n", true},
        {"print() plist('x')", "\n", true},
        {"tostring = function() return nil end print('a') plist('x')",
         "Lua parse failed: PATH:1: 'tostring' must return a string to 'print'\n", false},
        {"print('before') error('broken')", "before\nLua parse failed: PATH:1: broken\n", false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.write("in.lua", c.chunk);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        vn::Reference<Item> result = read(path);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.chunk;
        std::string expected = c.printed;
        if (const size_t at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, path);
        EXPECT_EQ(printed, expected) << c.chunk;
        EXPECT_EQ(bool(result), c.read) << c.chunk;
    }
}

TEST(LuaText, ScriptsCannotReachFilesOrTheProcess) {
    TempFolder folder;
    const std::string marker = folder.file("marker");
    const std::string evil = folder.write("evil.lua", "plist('pwned')");
    const std::string cases[] = {
        "os.execute('touch " + marker + "')",
        "io.open('" + marker + "', 'w'):close()",
        "dofile('" + evil + "')",
        "require('evil')",
        "loadstring(\"plist('pwned')\")()",
        "loadfile('" + evil + "')()",
        "package.loadlib('libc.so.6', 'system')",
        "debug.getregistry()",
    };
    for (const std::string& chunk : cases) {
        std::string printed;
        vn::Reference<Item> result = readChunk(chunk + " plist('ran on')", &printed);
        EXPECT_FALSE(result) << chunk;
        EXPECT_NE(printed.find("Lua parse failed: "), std::string::npos) << chunk;
        EXPECT_NE(printed.find("a nil value"), std::string::npos) << chunk << ": " << printed;
        EXPECT_FALSE(std::filesystem::exists(marker)) << chunk;
    }
}

TEST(LuaText, LargeContainersRoundTrip) {
    // A call takes at most about 250 plain arguments in Lua 5.1.
    vn::Reference<Array> numbers(new Array);
    for (int i = 0; i < 3000; ++i) numbers->append(number(i * 0.25));
    vn::Reference<Dictionary> dict(new Dictionary);
    for (int i = 0; i < 600; ++i) {
        CString key;
        key.format("k%04d", i);
        dict->set(key, arrayOf({number(i), text("v")}));
    }
    vn::Reference<Item> root = arrayOf({numbers, dict});
    TempFolder folder;
    const std::string path = folder.file("big.lua");
    ASSERT_TRUE(writeLuaFile(IString(path.c_str()), root));
    testing::internal::CaptureStderr();
    vn::Reference<Item> back = read(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sameValues(root.get(), back.get()));
}

TEST(LuaText, AContainerTooLargeForLuaIsRefused) {
    vn::Reference<Array> numbers(new Array);
    for (int i = 0; i < 8000; ++i) numbers->append(number(i));
    TempFolder folder;
    const std::string path = folder.write("kept.lua", "plist(1)\n");
    EXPECT_FALSE(writeLuaFile(IString(path.c_str()), arrayOf({numbers})));
    EXPECT_EQ(restest::readFile(path), "plist(1)\n");
}

// Issue 160: a tree 199 deep was written and then failed to read ("too many
// syntax levels"). The writer writes as deep as the reader reads, long
// containers (three syntax levels each) included, and refuses a deeper tree.
TEST(LuaText, TreesAsDeepAsTheReaderTakesAndNoDeeperAreWritten) {
    // depth containers, arrays and dictionaries in turn; wide arrays hold
    // more values than one plain call takes, after the inner container.
    const auto nest = [](int depth, bool wide) {
        vn::Reference<Item> root = number(1);
        for (int level = 0; level < depth; ++level) {
            if (level % 2) {
                root = dictOf({{"in", root}});
            } else {
                vn::Reference<Array> a(new Array);
                a->append(root);
                for (int i = 0; wide && i < 50; ++i) a->append(number(i));
                root = a;
            }
        }
        return root;
    };
    TempFolder folder;
    const std::string path = folder.file("deep.lua");
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        const vn::Reference<Item> root = nest(kMostLuaDepth, wide);
        std::string problem;
        ASSERT_TRUE(writeLuaFile(IString(path.c_str()), root, &problem)) << problem;
        testing::internal::CaptureStderr();
        vn::Reference<Item> back = read(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(sameValues(root.get(), back.get()));
    }
    const std::string kept = restest::readFile(path);
    for (const int depth : {kMostLuaDepth + 1, 199, 5'000}) {
        SCOPED_TRACE(depth);
        std::string problem;
        EXPECT_FALSE(writeLuaFile(IString(path.c_str()), nest(depth, false), &problem));
        EXPECT_EQ(problem,
                  "the property list nests deeper than " + std::to_string(kMostLuaDepth) + " levels");
        EXPECT_EQ(restest::readFile(path), kept) << "the file is left as it was";
    }
}

// Lua reads a chunk's expressions in 249 registers, and each container being
// read holds the values before its inner one: a few levels of long
// containers with the inner one last take them all. Such a tree is refused
// on write as well; one register fewer writes and reads back.
TEST(LuaText, TreesNeedingMoreRegistersThanLuaHasAreRefused) {
    // levels plain arrays of 39 numbers then the inner array; the innermost
    // holds inner numbers.
    const auto chain = [](int levels, int inner) {
        vn::Reference<Array> root(new Array);
        for (int i = 0; i < inner; ++i) root->append(number(i));
        for (int level = 0; level < levels; ++level) {
            vn::Reference<Array> a(new Array);
            for (int i = 0; i < 39; ++i) a->append(number(i));
            a->append(root);
            root = a;
        }
        return vn::Reference<Item>(root);
    };
    // plist's function, 40 for each level, the innermost's function and its values.
    struct Case {
        int levels, inner;
        bool written;
    };
    const Case cases[] = {{6, 7, true}, {6, 8, false}, {7, 0, false}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels * 100 + c.inner);
        const std::string path = folder.file("wide.lua");
        const vn::Reference<Item> root = chain(c.levels, c.inner);
        std::string problem;
        EXPECT_EQ(writeLuaFile(IString(path.c_str()), root, &problem), c.written) << problem;
        if (!c.written) {
            EXPECT_NE(problem.find("for Lua to read it back"), std::string::npos) << problem;
            continue;
        }
        testing::internal::CaptureStderr();
        vn::Reference<Item> back = read(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(sameValues(root.get(), back.get()));
    }
}

// Issue 170: NaN and infinity were written as divisions, whose two operands
// take a register each once the chunk holds more than 255 constants; a tree
// that a plain number fitted was written and did not read. In a tree that
// takes every register with a plain number, each reads back.
TEST(LuaText, NonFiniteNumbersTakeNoMoreRegistersThanOthers) {
    // 300 numbers first, then levels of 39 numbers around the inner array
    // of inner values, the last of them last.
    const auto tree = [](int inner, const vn::Reference<Item>& last) {
        vn::Reference<Array> many(new Array);
        for (int i = 0; i < 300; ++i) many->append(number(1000 + i));
        vn::Reference<Array> chain(new Array);
        for (int i = 0; i + 1 < inner; ++i) chain->append(number(i));
        chain->append(last);
        for (int level = 0; level < 6; ++level) {
            vn::Reference<Array> a(new Array);
            for (int i = 0; i < 39; ++i) a->append(number(i));
            a->append(chain);
            chain = a;
        }
        return arrayOf({many, chain});
    };
    TempFolder folder;
    const std::string path = folder.file("full.lua");
    int most = 1;
    while (writeLuaFile(IString(path.c_str()), tree(most + 1, number(7)))) ++most;
    ASSERT_LT(most, 40);
    const double inf = std::numeric_limits<double>::infinity();
    for (const double last : {7.0, std::nan(""), -std::nan(""), inf, -inf, -0.0}) {
        SCOPED_TRACE(last);
        const vn::Reference<Item> root = tree(most, number(last));
        std::string problem;
        if (std::signbit(last) && last == 0) {
            // tonumber("-0") is a call: its function and text take two.
            EXPECT_FALSE(writeLuaFile(IString(path.c_str()), root, &problem));
            EXPECT_NE(problem.find("for Lua to read it back"), std::string::npos) << problem;
            continue;
        }
        ASSERT_TRUE(writeLuaFile(IString(path.c_str()), root, &problem)) << problem;
        testing::internal::CaptureStderr();
        vn::Reference<Item> back = read(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(sameValues(root.get(), back.get()));
    }
}

// Issue 170: a chunk holds at most 2^18 - 1 constants; 270,000 different
// numbers were written as 5 MB that did not read. One more than Lua takes is
// refused for its constants and the file is left as it was. Since issue 192
// the numbers the reader makes count in its memory too, which some 131,000
// fill before the constants run out: 120,000 are written and read back.
TEST(LuaText, TreesOfMoreConstantsThanLuaTakesAreRefused) {
    // count different numbers in arrays of 7,800, with the writer's own
    // constants (plist, array, unpack, 1, each array's count).
    const auto numbers = [](int count) {
        vn::Reference<Array> root(new Array);
        for (int i = 0; i < count;) {
            vn::Reference<Array> a(new Array);
            for (int k = 0; k < 7800 && i < count; ++k, ++i) a->append(number(0.5 + i));
            root->append(a);
        }
        return vn::Reference<Item>(root);
    };
    const int arrays = 262'143 / 7'800 + 1;
    const int most = 262'143 - 4 - 2;  // plist, array, unpack, 1 and the two counts
    ASSERT_EQ((most + 7'799) / 7'800, arrays);
    TempFolder folder;
    const std::string path = folder.file("many.lua");
    std::string problem;
    const int fits = 120'000;
    ASSERT_TRUE(writeLuaFile(IString(path.c_str()), numbers(fits), &problem)) << problem;
    testing::internal::CaptureStderr();
    const vn::Reference<Item> back = read(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sameValues(numbers(fits).get(), back.get()));
    EXPECT_FALSE(writeLuaFile(IString(path.c_str()), numbers(most), &problem));
    EXPECT_EQ(problem, "the property list needs more than the 32 MB of memory the reader gives Lua");
    const std::string kept = restest::readFile(path);
    for (const int count : {most + 1, 270'000}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(writeLuaFile(IString(path.c_str()), numbers(count), &problem));
        EXPECT_EQ(problem,
                  "the property list holds more than 262143 different numbers and texts for Lua to "
                  "read it back");
        EXPECT_TRUE(restest::readFile(path) == kept) << "the file is left as it was";
    }
}

// Issue 170: what Lua needs to read a file (its texts, constants and code)
// can pass the reader's 32 MB though the tree is within what the reader
// builds. Of each kind, a tree a few per cent below what the writer takes
// reads back; a larger one is refused and the file is left as it was.
TEST(LuaText, TreesNeedingMoreMemoryThanLuaHasAreRefused) {
    const struct {
        const char* name;
        int written, refused;
        vn::Reference<Item> (*tree)(int count);
    } kinds[] = {
        // Lua's lexer doubles its buffer for a long text: past 16 MiB it
        // takes 32.
        {"one long text", 16'000'000, 17'000'000,
         [](int count) { return arrayOf({new String(CString(std::string(size_t(count), 'x').c_str()))}); }},
        // Each text is a constant, and a copy the reader makes (issue 192):
        // some 68,000 of 60 bytes take the 32 MB.
        {"many different texts", 65'000, 75'000,
         [](int count) {
             vn::Reference<Array> root(new Array);
             for (int i = 0; i < count;) {
                 vn::Reference<Array> a(new Array);
                 for (int k = 0; k < 7800 && i < count; ++k, ++i) {
                     CString t;
                     t.format("%060d", i);
                     a->append(new String(t));
                 }
                 root->append(a);
             }
             return vn::Reference<Item>(root);
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempFolder folder;
        const std::string path = folder.file("big.lua");
        const vn::Reference<Item> tree = kind.tree(kind.written);
        std::string problem;
        ASSERT_TRUE(writeLuaFile(IString(path.c_str()), tree, &problem)) << problem;
        testing::internal::CaptureStderr();
        const vn::Reference<Item> back = read(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(sameValues(tree.get(), back.get()));
        const std::string kept = restest::readFile(path);
        EXPECT_FALSE(writeLuaFile(IString(path.c_str()), kind.tree(kind.refused), &problem));
        EXPECT_EQ(problem, "the property list needs more than the 32 MB of memory the reader gives Lua");
        EXPECT_TRUE(restest::readFile(path) == kept) << "the file is left as it was";
    }
}

// Issue 115: empty slots read back as they were, a lone one too, and in the
// long form of a container whose last slots are empty.
TEST(LuaText, EmptySlotsRoundTrip) {
    const vn::Reference<Item> empty;
    vn::Reference<Array> longArray(new Array);
    for (int i = 0; i < 60; ++i) longArray->append(i < 50 ? number(i) : empty);
    vn::Reference<Dictionary> longDict(new Dictionary);
    for (int i = 0; i < 30; ++i) {
        CString key;
        key.format("k%02d", i);
        longDict->set(key, i % 3 == 0 ? empty : text("v"));
    }
    const vn::Reference<Item> roots[] = {arrayOf({empty}),
                                         arrayOf({empty, number(1)}),
                                         arrayOf({number(1), empty, empty}),
                                         dictOf({{"a", empty}}),
                                         dictOf({{"a", empty}, {"b", arrayOf({empty})}}),
                                         longArray,
                                         longDict};
    TempFolder folder;
    const std::string path = folder.file("slots.lua");
    for (const vn::Reference<Item>& root : roots) {
        ASSERT_TRUE(writeLuaFile(IString(path.c_str()), root));
        testing::internal::CaptureStderr();
        vn::Reference<Item> back = read(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << restest::readFile(path);
        EXPECT_TRUE(sameValues(root.get(), back.get())) << restest::readFile(path);
    }
}

// Issue 115: files that reached the finalisers, precompiled chunks, endless
// loops, memory bombs and trees too large to copy are refused with the
// reader's message; those stopped by the reader's limits name the file.
// Each reaches the limit it names with the clock far off: on a busy machine
// the clock came first.
TEST(LuaText, HostileFilesAreRefused) {
    struct Case {
        const char* name;
        std::string chunk;
        const char* message;  // after "Lua parse failed: "; "PATH" stands for the file
    };
    // A real precompiled chunk, as luac would write it.
    std::string bytecode;
    {
        lua_State* L = luaL_newstate();
        ASSERT_EQ(luaL_loadstring(L, "plist(1)"), 0);
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &bytecode);
        lua_close(L);
    }
    // The fuzzer's chunk: the size of its first text says 2 GB.
    std::string huge = bytecode;
    huge.replace(12, 8, std::string("\xff\xff\xff\x7f\0\0\0\0", 8));
    const Case cases[] = {
        {"finaliser call", "getmetatable(array()).__gc(newproxy())", "attempt to index a boolean value"},
        {"finaliser of another class", "getmetatable(array()).__gc(dict())",
         "attempt to index a boolean value"},
        {"no newproxy", "plist(newproxy())", "attempt to call global 'newproxy' (a nil value)"},
        {"precompiled chunk", bytecode, "PATH: is precompiled Lua, not text"},
        {"precompiled chunk asking for 2 GB", huge, "PATH: is precompiled Lua, not text"},
        {"precompiled chunk after a first line", "#!/usr/bin/lua\n" + bytecode,
         "PATH: is precompiled Lua, not text"},
        {"endless loop", "for i = 1, 1e21 do end plist(1)", "PATH: runs past 10000000 steps"},
        {"memory bomb", "local s = 'x' for i = 1, 40 do s = s .. s end plist(1)",
         "PATH: needs more than 32 MB of memory"},
        {"shared sub-trees", "a = array() for i = 1, 40 do a = array(a, a) end plist(a)",
         "PATH: builds a property list of more than 32 MB"},
        {"shared sub-trees in a dictionary",
         "d = dict() for i = 1, 40 do d = dict('a', d, 'b', d) end plist(d)",
         "PATH: builds a property list of more than 32 MB"},
        {"caught", "pcall(function() a = array() for i = 1, 40 do a = array(a, a) end end) plist(1)",
         "PATH: builds a property list of more than 32 MB"},
        {"copied texts",
         "s = 'x' for i = 1, 23 do s = s .. s end plist(array(s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, "
         "s, s))",
         "PATH: builds a property list of more than 32 MB"},
        // Each array is collected soon: what counts is what was made.
        {"many items", "s = 'x' for i = 1, 18 do s = s .. s end for i = 1, 200 do k = array(s) end",
         "PATH: needs more than 32 MB of memory"},
        // Issue 160: the matcher backtracked for minutes inside one call.
        {"backtracking pattern", "string.find(('a'):rep(99), ('.-'):rep(9) .. 'b') plist(1)",
         "PATH: runs past 10000000 steps in a string function"},
        {"caught backtracking pattern",
         "while true do pcall(string.match, ('a'):rep(99), ('.-'):rep(9) .. 'b') end plist(1)",
         "PATH: runs past 10000000 steps in a string function"},
        {"backtracking substitution", "s = ('a'):rep(60):gsub(('a-'):rep(8) .. 'b', '') plist(1)",
         "PATH: runs past 10000000 steps in a string function"},
        {"backtracking iteration", "for w in ('a'):rep(60):gmatch(('a*'):rep(8) .. 'b') do end plist(1)",
         "PATH: runs past 10000000 steps in a string function"},
        {"many repeats of a short text", "for i = 1, 100 do s = ('a'):rep(3e5) end plist(1)",
         "PATH: runs past 10000000 steps in a string function"},
        // Lua 5.1 ran out of C stack on it.
        {"pattern of many items", "string.find(('a'):rep(1000), ('a?'):rep(1000)) plist(1)",
         "pattern too complex"},
        // Issue 160: as deep as the writer writes and no deeper.
        {"deep arrays", "a = array() for i = 1, 100 do a = array(a) end plist(a)",
         "PATH: nests a property list deeper than 64 levels"},
        {"deep dictionaries", "d = dict() for i = 1, 64 do d = dict('k', d) end plist(d)",
         "PATH: nests a property list deeper than 64 levels"},
        // Issue 175: Lua 5.1 counted in an int and wrote past the stack.
        {"unpack of the whole int range", "unpack({}, -2^31, 2^31 - 1) plist(1)",
         "too many results to unpack"},
        {"unpack from 0 to the largest int", "unpack({}, 0, 2^31 - 1) plist(1)",
         "too many results to unpack"},
        // Issue 175: Lua 5.1 moved every slot down to the position.
        {"insert far before the start", "table.insert({}, -2^31, 1) plist(1)",
         "bad argument #2 to 'insert' (position out of bounds)"},
        {"insert far past the end", "table.insert({1}, 2^31 - 1, 1) plist(1)",
         "bad argument #2 to 'insert' (position out of bounds)"},
        // Issue 175: dictionary keys were copied and written outside the count.
        {"dictionaries of long keys",
         "local x, k = ('x'):rep(5000), {} for i = 1, 3000 do k[2 * i - 1] = x .. i k[2 * i] = 1 end "
         "for i = 1, 10 do local d = dict(unpack(k)) end plist(1)",
         "PATH: needs more than 32 MB of memory"},
        {"a dictionary of long keys shared",
         "local x, k = ('x'):rep(5000), {} for i = 1, 3000 do k[2 * i - 1] = x .. i k[2 * i] = 1 end "
         "local d = dict(unpack(k)) plist(array(d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, d))",
         "PATH: builds a property list of more than 32 MB"},
        // Issue 192: each place of a shared dictionary was counted nothing,
        // and arrays of them grew until the clock stopped the script.
        {"places of one shared dictionary",
         "local d, p = dict('k', 1), {} for i = 1, 7900 do p[i] = d end "
         "for i = 1, 1e9 do local a = array(unpack(p)) end plist(1)",
         "PATH: needs more than 32 MB of memory"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.write("in.lua", c.chunk);
        testing::internal::CaptureStderr();
        vn::Reference<Item> result(new Bool(true));  // must be replaced
        readLuaFile(result, IString(path.c_str()), clockFarOff());
        const std::string printed = testing::internal::GetCapturedStderr();
        std::string message = c.message;
        if (message.rfind("PATH", 0) == 0) message = path + message.substr(4);
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(printed.rfind("Lua parse failed: ", 0), 0u) << c.name << ": " << printed;
        EXPECT_NE(printed.find(message), std::string::npos) << c.name << ": " << printed;
        EXPECT_EQ(restest::occurrences(printed, "\n"), 1) << c.name << ": " << printed;
    }
}

// Issue 170: work done inside one library call ran uncounted and out of the
// clock's sight: a sort comparing with string.find, foreachi calling it, and
// one gsub walking a long replacement per match kept a data file going for
// minutes. Each stops at the step limit, and at the time limit when the
// steps are not limited.
TEST(LuaText, WorkInsideLibraryCallsIsCountedAndTimed) {
    const struct {
        const char* name;
        const char* chunk;
    } forms[] = {
        {"sort comparing with string.find",
         "local s = ('a'):rep(40) .. '%d' local t = {} for i = 1, 500000 do t[i] = s end "
         "table.sort(t, string.find) plist(1)"},
        {"foreachi calling string.find",
         "local s = ('%d*'):rep(5) .. 'x' local t = {} for i = 1, 500000 do t[i] = s end "
         "table.foreachi(t, string.find) plist(1)"},
        {"gsub walking its replacement per match",
         "local r = ('%0'):rep(4e6) local s = ('x'):rep(999):gsub('', r) plist(1)"},
    };
    for (const auto& form : forms)
        for (const OneLimit& limit : eachLimitAlone()) expectStopsAt(limit, form.name, form.chunk);
}

// Issue 175: work inside one library call that Lua 5.1 leaves unbounded, and
// the parser's, which runs no instruction. Each form stops at each limit
// that applies to it, alone (the other far off), within the limit and a
// second; the parser's forms only at the clock.
TEST(LuaText, EveryLibraryFunctionAndTheParserStopWithinTheLimits) {
    // 64-byte texts that Lua 5.1 hashes alike: it hashes every third byte
    // from the last, so the bytes at 58, 59, 61 and 62 vary freely.
    std::string literals = "local t = {";
    for (int i = 0; i < 100'000; ++i) {
        std::string text(64, 'a');
        text[58] = char('a' + i % 26);
        text[59] = char('a' + i / 26 % 26);
        text[61] = char('a' + i / 676 % 26);
        text[62] = char('a' + i / 17576 % 26);
        literals += '"' + text + "\",";
    }
    literals += "} plist(1)";
    std::string chain = "local a = 1 local x = a";
    for (int i = 0; i < 100'000; ++i) chain += " or a";
    chain += " plist(1)";
    // Free places in the table's hash, so that the keys 5·2^k go there and
    // leave its array part at 1..4.
    std::string fields, cleared;
    for (int i = 0; i < 60; ++i) {
        fields += "x" + std::to_string(i) + " = 1, ";
        cleared += "t.x" + std::to_string(i) + " = nil ";
    }
    const struct {
        const char* name;
        std::string chunk;
        int limits;
    } forms[] = {
        {"sort of long texts alike but for their last byte",
         "local a, b = ('a'):rep(6e6) .. 'a', ('a'):rep(6e6) .. 'b' local t = {} "
         "for i = 1, 20000 do t[i] = i % 2 == 0 and a or b end table.sort(t) plist(1)",
         kSteps | kClock},
        // Lua finds the border of 1..4 and 5·2^k for k up to 25 at 168 million.
        {"remove at the start of a table of a far border",
         "local t = {1, 2, 3, 4, " + fields + "} " + cleared +
             " for k = 0, 25 do t[5 * 2 ^ k] = 1 end table.remove(t, 1) plist(1)",
         kSteps | kClock},
        {"insert at the start of a table of a far border",
         "local t = {1, 2, 3, 4, " + fields + "} " + cleared +
             " for k = 0, 25 do t[5 * 2 ^ k] = 1 end table.insert(t, 1, 0) plist(1)",
         kSteps | kClock},
        {"character set of 6 MB", "local s = ('a'):rep(1e5):find('[' .. ('b'):rep(6e6) .. ']') plist(1)",
         kSteps | kClock},
        {"frontier of a 6 MB set", "local s = ('a'):rep(1e5):find('%f[' .. ('b'):rep(6e6) .. ']') plist(1)",
         kSteps | kClock},
        {"texts that hash alike", literals, kClock},
        {"chain of a hundred thousand or", chain, kClock},
        {"texts that hash alike made by concatenation",
         "local p, t, n = ('a'):rep(58), {}, 0 for a = 97, 122 do for b = 97, 122 do for c = 97, 122 do "
         "for d = 97, 122 do n = n + 1 t[n] = p .. string.char(a, b) .. 'a' .. string.char(c, d) .. 'a' "
         "end end end end plist(1)",
         kClock},
    };
    for (const auto& form : forms)
        for (const OneLimit& limit : eachLimitAlone())
            if (form.limits & limit.kind) expectStopsAt(limit, form.name, form.chunk);
}

// Issue 175: print gathered its line in one buffer outside the state's
// memory, and the collector could be set to collect at every allocation.
// print is charged by the bytes it writes and writes nothing it was not
// charged for; the collector's pace stays linear, so the file reads within
// a second of work (the clock far off: a busy machine stretches it).
TEST(LuaText, PrintAndTheCollectorStayWithinTheLimits) {
    akRES::LuaLimits limits = clockFarOff();
    limits.steps = 1'000'000;
    {
        const LimitedRun run(
            "local s = ('x'):rep(1e4) local t = {} for i = 1, 7000 do t[i] = s end print(unpack(t)) plist(1)",
            limits);
        EXPECT_FALSE(run.read);
        EXPECT_EQ(run.printed,
                  "Lua parse failed: " + run.path + ": runs past 1000000 steps in a library function\n")
            << run.printed.substr(0, 200);
    }
    for (const char* pace : {"collectgarbage('setpause', 0) collectgarbage('setstepmul', 1e9)",
                             "collectgarbage('setpause', 0) collectgarbage('setstepmul', 0)"}) {
        SCOPED_TRACE(pace);
        const LimitedRun run(std::string(pace) + " local t = {} for i = 1, 2e4 do t[i] = {} end plist(1)",
                             limits);
        EXPECT_TRUE(run.read) << run.printed;
        EXPECT_LT(run.took, 1.0);
    }
}

// Issue 180: Lua 5.1's functions and the sandbox's replacements turned
// numbers into integers with casts: unpack({}, 0/0) ended the process with
// SIGSEGV, and NaN, the infinities and numbers past the target's range were
// undefined behaviour in the library's casts. Every integer argument of
// every function the list names goes through the one conversion: NaN and
// the infinities are refused, naming the function and the argument, and so
// is a number outside the target's range; one inside it is taken.
TEST(LuaText, EveryIntegerArgumentGoesThroughTheOneConversion) {
    enum Range { kInt, kWide, kUnsigned };
    const struct {
        const char* call;  // X stands for the number
        int argument;
        const char* function;
        Range range;
    } calls[] = {
        {"unpack({}, X)", 2, "unpack", kInt},
        {"unpack({}, 1, X)", 3, "unpack", kInt},
        {"collectgarbage('setpause', X)", 2, "collectgarbage", kInt},
        {"collectgarbage('setstepmul', X)", 2, "collectgarbage", kInt},
        {"collectgarbage('step', X)", 2, "collectgarbage", kInt},
        {"table.insert({}, X, 1)", 2, "insert", kInt},
        {"table.remove({1}, X)", 2, "remove", kInt},
        {"local f = ipairs({}) f({}, X)", 2, "f", kInt},
        {"select(X, 1)", 1, "select", kInt},
        {"tonumber('10', X)", 2, "tonumber", kInt},
        {"error('e', X)", 2, "error", kInt},
        {"getfenv(X)", 1, "getfenv", kInt},
        {"setfenv(X, {})", 1, "setfenv", kInt},
        {"string.byte('abc', X)", 2, "byte", kWide},
        {"string.byte('abc', 1, X)", 3, "byte", kWide},
        {"string.sub('abc', X)", 2, "sub", kWide},
        {"string.sub('abc', 1, X)", 3, "sub", kWide},
        {"string.char(65, X)", 2, "char", kInt},
        {"string.format('%5.2d', X)", 2, "format", kWide},
        {"string.format('%s %x', 1, X)", 3, "format", kUnsigned},
        {"string.format('%%%c', X)", 2, "format", kInt},
        {"string.rep('a', X)", 2, "rep", kInt},
        {"string.find('abc', 'b', X)", 3, "find", kWide},
        {"string.match('abc', 'b', X)", 3, "match", kWide},
        {"string.gsub('abc', 'b', 'c', X)", 4, "gsub", kInt},
        {"table.concat({}, '', X)", 3, "concat", kInt},
        {"table.concat({}, '', 1, X)", 4, "concat", kInt},
        {"math.random(X)", 1, "random", kInt},
        {"math.random(1, X)", 2, "random", kInt},
        {"math.randomseed(X)", 1, "randomseed", kInt},
        {"math.ldexp(1, X)", 2, "ldexp", kInt},
        // A text that reads as a number is converted the same way.
        {"string.rep('a', 'X')", 2, "rep", kInt},
    };
    const struct {
        const char* text;
        double value;
    } numbers[] = {{"0/0", NAN},       {"1/0", INFINITY}, {"-1/0", -INFINITY}, {"2^31", 0x1p31},
                   {"-2^31", -0x1p31}, {"2^53", 0x1p53},  {"-2^53", -0x1p53}};
    // Texts strtod reads as those numbers.
    const char* texts[] = {
        "nan", "inf", "-inf", "2147483648", "-2147483648", "9007199254740992", "-9007199254740992"};
    for (const auto& c : calls) {
        const bool quoted = std::strstr(c.call, "'X'") != nullptr;
        for (size_t k = 0; k < std::size(numbers); ++k) {
            std::string chunk = c.call;
            chunk.replace(chunk.find(quoted ? "'X'" : "X"), quoted ? 3 : 1,
                          quoted ? "'" + std::string(texts[k]) + "'" : numbers[k].text);
            SCOPED_TRACE(chunk);
            const double x = numbers[k].value;
            const bool inRange = c.range == kInt    ? x >= -0x1p31 && x < 0x1p31
                                 : c.range == kWide ? x >= -0x1p63 && x < 0x1p63
                                                    : x >= 0 && x < 0x1p64;
            std::string printed;
            const vn::Reference<Item> result = readChunk(chunk + " plist(1)", &printed);
            const std::string refusal =
                "bad argument #" + std::to_string(c.argument) + " to '" + c.function + "' (number ";
            if (inRange) {
                EXPECT_EQ(printed.find(refusal), std::string::npos) << printed;
            } else {
                EXPECT_FALSE(result);
                EXPECT_NE(printed.find(refusal), std::string::npos) << printed;
                EXPECT_NE(printed.find(" outside "), std::string::npos) << printed;
            }
        }
    }
}

// Issue 185: Lua 5.1's math.random counts the numbers of its interval m..n
// in an int: random(0, 2^31 - 1) gave negative numbers and random(-2^31,
// 2^31 - 1) always -2^31. An interval of more numbers than an int counts is
// refused by name; the widest one it counts is taken, and stays inside.
TEST(LuaText, ARandomIntervalWiderThanAnIntCountsIsRefused) {
    for (const char* call : {"math.random(0, 2^31 - 1)", "math.random(-2^31, 2^31 - 1)",
                             "math.random(-1, 2^31 - 2)", "math.random(-2^31, 0)"}) {
        SCOPED_TRACE(call);
        std::string printed;
        const vn::Reference<Item> result =
            readChunk(std::string("local x = ") + call + " plist(x)", &printed);
        EXPECT_FALSE(result);
        EXPECT_NE(printed.find("bad argument #2 to 'random' (interval "), std::string::npos) << printed;
        EXPECT_NE(printed.find(" holds more than 2147483647 numbers)"), std::string::npos) << printed;
    }
    std::string printed;
    const vn::Reference<Item> result = readChunk(
        "local low, high = 2^31, -2^31 for i = 1, 1000 do local x = math.random(1, 2^31 - 1) "
        "low, high = math.min(low, x), math.max(high, x) end plist(array(low, high))",
        &printed);
    vn::Reference<Array> range = asArray(result);
    ASSERT_TRUE(range) << printed;
    ASSERT_EQ(range->size(), 2);
    const auto* low = dynamic_cast<const Double*>(range->get(0).get());
    const auto* high = dynamic_cast<const Double*>(range->get(1).get());
    ASSERT_TRUE(low && high);
    EXPECT_GE(low->value(), 1);
    EXPECT_LE(high->value(), 2147483647.0);
}

// The limits are a hundred times what the largest shipped file needs.
TEST(LuaText, TheShippedPresetsReadWithinAHundredthOfTheLimits) {
    akRES::Loader loader(nullptr);
    const std::string path =
        akRES::makeFilename(loader.getDMDFolder(), IString("FabMaterials.lua")).path.asCString();
    for (const char* other : {"FabDMD.lua"})
        EXPECT_LT(std::filesystem::file_size(
                      akRES::makeFilename(loader.getDMDFolder(), IString(other)).path.asCString()),
                  std::filesystem::file_size(path));
    akRES::LuaParser parser;
    lua_State* L = parser.open();
    ASSERT_TRUE(L);
    akRES::LuaLimits limits;
    limits.steps /= 100;
    limits.memory /= 100;
    parser.setLimits(limits);
    akRES::UserData<Dictionary>::initialize(L, "test.Dictionary");
    akRES::UserData<Array>::initialize(L, "test.Array");
    akRES::UserData<Item>::initialize(L, "test.Root");
    lua_register(L, "dict", &luaDict);
    lua_register(L, "array", &luaArray);
    lua_register(L, "plist", &luaPlist);
    testing::internal::CaptureStderr();
    const vn::Reference<Item> presets = parser.parse<Item>(vnOS::Filename(IString(path.c_str())), "ak.PList");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(asArray(presets));
    EXPECT_GT(asArray(presets)->size(), 0);
}

namespace {

// Random trees whose texts and numbers are the hard cases of the Lua text.
class TreeMaker {
public:
    explicit TreeMaker(unsigned seed) : mRandom(seed) {}

    // Below the root a slot may be empty (issue 115).
    vn::Reference<Item> tree(int depth) {
        const int kind = pick(depth >= 5 ? 3 : 5);
        if (depth > 0 && pick(8) == 0) return vn::Reference<Item>();
        switch (kind) {
            case 0:
                return new Bool(pick(2) == 1);
            case 1:
                return number(numberValue());
            case 2:
                return new String(textValue());
            case 3: {
                vn::Reference<Array> a(new Array);
                for (int n = pick(6); n > 0; --n) a->append(tree(depth + 1));
                return a;
            }
            default: {
                vn::Reference<Dictionary> d(new Dictionary);
                for (int n = pick(6); n > 0; --n) d->set(textValue(), tree(depth + 1));
                return d;
            }
        }
    }

private:
    int pick(int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(mRandom); }

    double numberValue() {
        const double specials[] = {0.0,
                                   -0.0,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::nan(""),
                                   std::numeric_limits<double>::denorm_min(),
                                   -DBL_MIN / 3,
                                   DBL_MIN,
                                   DBL_MAX,
                                   0.1,
                                   1.0 / 3,
                                   0.123456789,
                                   1e21,
                                   -123456789012345678.0};
        if (pick(2) == 0) return specials[pick(sizeof specials / sizeof specials[0])];
        // Any bit pattern, NaNs included.
        const std::uint64_t bits = (std::uint64_t(mRandom()) << 32) | mRandom();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    CString textValue() {
        static const char* const pieces[] = {"a",
                                             "Z",
                                             "7",
                                             " ",
                                             "\"",
                                             "\\",
                                             "\n",
                                             "\r",
                                             "\t",
                                             "\x01",
                                             "\x7f",
                                             "'",
                                             "]]",
                                             "--",
                                             "\xc3\xa9",
                                             "\xe2\x82\xac",
                                             "\xf0\x9f\x98\x80",
                                             "%s",
                                             "\\n"};
        CString out;
        for (int n = pick(8); n > 0; --n) out += pieces[pick(sizeof pieces / sizeof pieces[0])];
        return out;
    }

    boost::random::mt19937 mRandom;
};

}  // namespace

TEST(LuaText, RandomTreesRoundTripBitForBit) {
    TempFolder folder;
    const std::string path = folder.file("tree.lua");
    TreeMaker maker(20261213);
    for (int i = 0; i < 200; ++i) {
        vn::Reference<Item> root = maker.tree(0);
        ASSERT_TRUE(writeLuaFile(IString(path.c_str()), root)) << i;
        testing::internal::CaptureStderr();
        vn::Reference<Item> back = read(path);
        const std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_EQ(printed, "") << i;
        ASSERT_TRUE(sameValues(root.get(), back.get())) << "tree " << i << ":\n" << restest::readFile(path);
    }
}

// Issue 175: the sandbox offers the functions its list names, each with its
// bound, and no other; the fuzzer's dictionary names every one (the
// readers' own functions too).
TEST(LuaText, TheSandboxOffersExactlyTheListedFunctions) {
    akRES::LuaParser parser;
    lua_State* L = parser.open();
    ASSERT_TRUE(L);
    std::set<std::string> offered, listed;
    for (const char* library : {"", "coroutine", "string", "table", "math"}) {
        if (*library)
            lua_getfield(L, LUA_GLOBALSINDEX, library);
        else
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        ASSERT_TRUE(lua_istable(L, -1)) << library;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_isfunction(L, -1)) offered.insert(std::string(library) + "." + lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    const std::string dictionary = restest::readFile(vnTestPath_LUA_FUZZ_DICTIONARY);
    for (const akRES::OfferedFunction& f : akRES::offeredFunctions()) {
        EXPECT_GT(std::strlen(f.bound), 0u) << f.name;
        EXPECT_NE(dictionary.find(std::string("\"") + f.name + "\""), std::string::npos) << f.name;
        const std::string name = std::string(f.library) + "." + f.name;
        if (!*f.reader) listed.insert(name);
    }
    EXPECT_EQ(offered, listed);
    // Issue 180: and the numbers that are no integer.
    for (const char* number : {"\"0/0\"", "\"1/0\"", "\"-1/0\""})
        EXPECT_NE(dictionary.find(number), std::string::npos) << number;
    for (const char* gone : {".dofile", ".loadfile", ".load", ".loadstring", ".newproxy"})
        EXPECT_EQ(offered.count(gone), 0u) << gone;
}

// Issue 175: a text or key with a zero byte was cut at it ("a\0b" read back
// "a", and two keys became one).
TEST(LuaText, TextsAndKeysWithZeroBytesRoundTripWhole) {
    const CString ab("a\0b", 3), ac("a\0c", 3);
    vn::Reference<Dictionary> dict(new Dictionary);
    dict->set(ab, new String(ab));
    dict->set(ac, new String(CString("\0", 1)));
    const vn::Reference<Item> tree = arrayOf({new String(ab), dict});
    TempFolder folder;
    const std::string path = folder.file("zero.lua");
    ASSERT_TRUE(writeLuaFile(IString(path.c_str()), tree));
    const vn::Reference<Item> back = read(path);
    ASSERT_TRUE(asArray(back));
    EXPECT_TRUE(sameValues(tree.get(), back.get()));
    ASSERT_TRUE(asDictionary(asArray(back)->get(1)));
    EXPECT_EQ(asDictionary(asArray(back)->get(1))->size(), 2);
    // Made by a file too.
    const vn::Reference<Item> made = readChunk("plist(dict('a\\0b', 'x\\0y', 'a\\0c', 1))");
    ASSERT_TRUE(asDictionary(made));
    EXPECT_EQ(asDictionary(made)->size(), 2);
    const vn::Reference<String> text = asString(asDictionary(made)->get(ab));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value(), CString("x\0y", 3));
}

// Issue 175: the writer wrote trees the reader could not read back in its
// time: a dictionary of long keys shared twenty times (keys counted
// nowhere), and 60,000 texts that Lua hashes alike (each found by walking
// all those before it). Each is refused with the reason, the old file kept.
TEST(LuaText, TreesTheReaderWouldNotReadInTimeAreRefused) {
    vn::Reference<Dictionary> shared(new Dictionary);
    for (int i = 0; i < 1000; ++i) {
        CString key;
        key.format("%05000d", i);
        shared->set(key, new Double(i));
    }
    vn::Reference<Array> places(new Array);
    for (int i = 0; i < 20; ++i) places->append(shared);
    // 200-byte texts: Lua hashes every seventh byte from the last, so the
    // bytes at 195..198 vary freely.
    vn::Reference<Array> alike(new Array);
    for (int i = 0; i < 60'000;) {
        vn::Reference<Array> a(new Array);
        for (int k = 0; k < 7800 && i < 60'000; ++k, ++i) {
            std::string t(200, 'a');
            for (int j = 0, n = i; j < 4; ++j, n /= 26) t[195 + j] = char('a' + n % 26);
            a->append(new String(CString(t.c_str())));
        }
        alike->append(a);
    }
    // Issue 180: 300,000 empty arrays, and one dictionary of 50 keys in
    // 4,000 places, read back past the clock on a busy machine.
    vn::Reference<Array> empty(new Array);
    for (int i = 0; i < 300'000;) {
        vn::Reference<Array> a(new Array);
        for (int k = 0; k < 7800 && i < 300'000; ++k, ++i) a->append(new Array);
        empty->append(a);
    }
    vn::Reference<Dictionary> fifty(new Dictionary);
    for (int k = 0; k < 50; ++k) fifty->set(CString(("key" + std::to_string(k)).c_str()), new Double(k));
    vn::Reference<Array> fiftyPlaces(new Array);
    fiftyPlaces->append(new Array);
    for (int i = 0; i < 4000; ++i) asArray(fiftyPlaces->get(0))->append(fifty);
    const char* busy =
        "the property list holds so many containers and values that the reader would not read it back in its "
        "time on a busy machine";
    const struct {
        const char* name;
        vn::Reference<Item> tree;
        const char* problem;
    } cases[] = {
        {"a dictionary of long keys shared", places,
         "the property list is larger than the 32 MB the reader builds"},
        {"300,000 empty arrays", empty, busy},
        {"a dictionary of 50 keys in 4,000 places", fiftyPlaces, busy},
        {"texts alike to Lua's hash", alike,
         "the property list holds so many texts or numbers that Lua's hash takes alike that the reader would "
         "not "
         "read it back in its time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.write("kept.lua", "plist(1)\n");
        std::string problem;
        EXPECT_FALSE(writeLuaFile(IString(path.c_str()), c.tree, &problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(restest::readFile(path), "plist(1)\n");
    }
}
