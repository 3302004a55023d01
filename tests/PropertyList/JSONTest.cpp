/*
 * Pins the exact text the JSON writer gives for property-list trees, and what the reader accepts,
 * refuses and reports. Small builders make the trees, toJSON turns them into text, and the text is
 * compared byte for byte. The reading tests go the other way and then print the tree with toJSON
 * again, so they lean on the writer's layout and fail along with it when that changes. Error
 * messages are compared whole, with their character positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/vnOSStream.h"
#include "Resources/PropertyList/akPLSTJSON.h"

using namespace akPLST;
using vnString::CString;

namespace {

// Whole numbers are Doubles as well, so the writer alone decides that 3 is printed without a
// point.
vn::Reference<Item> number(double v) { return new Double(v); }
vn::Reference<Item> text(const char* s) { return new String(CString(s)); }

vn::Reference<Item> arrayOf(std::initializer_list<vn::Reference<Item>> items) {
    vn::Reference<Array> a(new Array);
    for (const vn::Reference<Item>& item : items) a->append(item);
    return a;
}

// The order of the entries here does not show in the output, as a Dictionary is walked in key
// order.
vn::Reference<Item> dictOf(std::initializer_list<std::pair<const char*, vn::Reference<Item>>> entries) {
    vn::Reference<Dictionary> d(new Dictionary);
    for (const auto& [key, value] : entries) d->set(key, value);
    return d;
}

// A stream whose every write fails.
class FailingStream : public vnOS::IOStream {
public:
    vnUtil::Error read(void*, std::uint32_t, std::uint32_t*) override { return vnUtil::Error(5); }
    // Leaves the count of written bytes unset, so the writer has to go by the returned error.
    vnUtil::Error write(const void*, std::uint32_t, std::uint32_t*) override { return vnUtil::Error(5); }
};

}  // namespace

// The layout these rows fix: each dictionary entry on its own line, four blanks deeper per
// dictionary, and an empty dictionary with one indented blank line. Scalars in an array share a
// line. An array that follows an array starts a new line, indented as deep as the dictionary
// around it.
TEST(JSON, WritesTreesByteForByte) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        vn::Reference<Item> item;
        const char* expected;
    };
    // 101.6f widened to double is about 101.5999985, yet must print as 101.6, while 1.0 / 3 is no
    // float and gets 15 digits. JSON has no NaN or infinity, so these become null. The literal
    // broken after \x01 keeps the d from being read as another hex digit.
    const Case cases[] = {
        {"dictionary with an array",
         dictOf({{"a", number(1)}, {"b", arrayOf({number(1), number(2), number(3)})}}),
         "{\n    \"a\": 1,\n    \"b\": [1, 2, 3]\n}\n"},
        {"empty dictionary", new Dictionary, "{\n    \n}\n"},
        {"empty array", new Array, "[]\n"},
        {"array of arrays", arrayOf({arrayOf({number(1), number(2)}), arrayOf({number(3)})}),
         "[[1, 2],\n[3]]\n"},
        {"arrays of arrays inside a dictionary", dictOf({{"a", arrayOf({arrayOf({}), arrayOf({})})}}),
         "{\n    \"a\": [[],\n    []]\n}\n"},
        {"nested dictionaries", dictOf({{"a", dictOf({{"b", new Bool(true)}})}, {"c", new Bool(false)}}),
         "{\n    \"a\": {\n        \"b\": true\n    },\n    \"c\": false\n}\n"},
        {"numbers", arrayOf({number(0.5), number(1e6), number(3), number(-2.25e-7)}),
         "[0.5, 1e+06, 3, -2.25e-07]\n"},
        // Each number reads back as itself, to the 15 digits a double holds:
        // a slice 1000.375 in from the origin was printed 1000.38, a count
        // 2147483647 as 2.14748e+09.
        {"numbers that need more digits",
         arrayOf({number(1000.375), number(25428.575), number(2147483647), number(0.1), number(1.0 / 3),
                  number(100000000.5), number(609.6 / 25.4)}),
         "[1000.375, 25428.575, 2147483647, 0.1, 0.333333333333333, 100000000.5, 24]\n"},
        // A fraction a float holds reads back as that float; a whole number
        // it holds (a count) as itself.
        {"numbers from single-precision points",
         arrayOf({number(double(101.6f)), number(double(9.333334f)), number(double(0.1f)), number(100000.375),
                  number(2147483648.0)}),
         "[101.6, 9.333334, 0.1, 100000.375, 2147483648]\n"},
        {"quote and backslash in key and text", dictOf({{"k\"\\", text("v\"\\")}}),
         "{\n    \"k\\\"\\\\\": \"v\\\"\\\\\"\n}\n"},
        {"control characters",
         text("a\nb\tc\x01"
              "d"),
         "\"a\\nb\\tc\\u0001d\"\n"},
        {"UTF-8 passes unchanged", text("\xc3\xa9"), "\"\xc3\xa9\"\n"},
        {"numbers JSON cannot hold", arrayOf({number(std::nan("")), number(inf), number(-inf)}),
         "[null, null, null]\n"},
    };
    for (const Case& c : cases) EXPECT_STREQ(toJSON(c.item).c_str(), c.expected) << c.name;
}

// Differs from an empty Dictionary, which prints over three lines and ends with a line break.
TEST(JSON, EmptyReferenceIsAnEmptyObject) { EXPECT_STREQ(toJSON(vn::Reference<const Item>()).c_str(), "{}"); }

// The digits of 0 to 2999 make 10890 characters, the separators 5998 and the brackets and line
// break 3: 16891 in all. A piece lost, doubled or out of order anywhere in that length breaks the
// comparison.
TEST(JSON, TextLongerThanOneBlockIsJoinedInOrder) {
    vn::Reference<Array> a(new Array);
    CString expected("[");
    for (int i = 0; i < 3000; ++i) {
        a->append(number(i));
        CString n;
        n.format("%d", i);
        expected += n;
        // The separator stands between numbers, so the last one gets none.
        if (i + 1 < 3000) expected += ", ";
    }
    expected += "]\n";
    EXPECT_STREQ(toJSON(a).c_str(), expected.c_str());
}

TEST(JSON, StreamErrorIsReported) {
    FailingStream failing;
    EXPECT_FALSE(writeJSON(failing, number(1)));
    vnOS::MemoryIOStream memory;
    memory.openForWrite();
    // The same value succeeds on a working stream, so the refusal above comes from the stream and
    // not from the value.
    EXPECT_TRUE(writeJSON(memory, number(1)));
}

TEST(JSON, ReadsWhatItWritesAndJSONFromOutside) {
    // Each text read, then written: the writer's form of the same tree.
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"{\"b\": [1, 2.5, -3e2], \"a\": {\"x\": true}}",
         "{\n    \"a\": {\n        \"x\": true\n    },\n    \"b\": [1, 2.5, -300]\n}\n"},
        {" [ ] ", "[]\n"},
        {"{}", "{\n    \n}\n"},
        {"false", "false\n"},
        {"-0.125", "-0.125\n"},
        {"\"tab\\t quote\\\" slash\\/ \\u00e9\\ud83d\\ude00\"",
         "\"tab\\t quote\\\" slash/ \xC3\xA9\xF0\x9F\x98\x80\"\n"},
        {"[\"a\", [true, [0]]]", "[\"a\", [true, [0]]]\n"},
    };
    for (const auto& c : cases) {
        vn::Reference<Item> item;
        std::string problem;
        ASSERT_TRUE(fromJSON(c.text, item, problem)) << c.text << ": " << problem;
        EXPECT_STREQ(toJSON(vn::Reference<const Item>(item)).c_str(), c.written) << c.text;
    }
}

// Positions count from 1. In "[1, 2" the text ends after 5 characters, so the missing bracket is
// reported at 6. An unclosed text and a bad number are reported where they begin, an unknown
// escape at its backslash. "01" is the value 0 with text after it.
TEST(JSON, RefusesWhatIsNotOneValueAndSaysWhere) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"", "a value is missing (at character 1)"},
        {"[1, 2", "an array needs , or ] here (at character 6)"},
        {"[1 2]", "an array needs , or ] here (at character 4)"},
        {"{\"a\" 1}", "an object needs : after a key (at character 6)"},
        {"{a: 1}", "an object's key must be a text (at character 2)"},
        {"\"open", "a text is not closed (at character 1)"},
        {"\"\\q\"", "unknown escape in a text (at character 2)"},
        {"\"\\ud800\"", "a \\u surrogate is not paired (at character 8)"},
        {"\"\\u0000\"", "a text holds \\u0000 (at character 8)"},
        {"\"a\nb\"", "a text holds a control character unescaped (at character 3)"},
        {"01", "text follows the value (at character 2)"},
        {"1.", "a number needs digits after its point (at character 1)"},
        {"1e999", "the number is out of range (at character 1)"},
        {"null", "null has no property-list value (at character 1)"},
        {"tru", "a value cannot begin here (at character 1)"},
        {"[1] x", "text follows the value (at character 5)"},
    };
    for (const auto& c : cases) {
        // Starts with a Bool so that the check below can tell whether a failed read touched it.
        vn::Reference<Item> item(new Bool(true));
        std::string problem;
        EXPECT_FALSE(fromJSON(c.text, item, problem)) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
        EXPECT_NE(asBool(vn::Reference<const Item>(item)).get(), nullptr) << "out is untouched: " << c.text;
    }
    // Hostile nesting fails instead of exhausting the stack.
    vn::Reference<Item> item;
    std::string problem;
    EXPECT_FALSE(fromJSON(std::string(100000, '['), item, problem));
    // The reader stops at the 202nd bracket of 100000, so the depth of its calls does not grow
    // with the input.
    EXPECT_EQ(problem, "the value nests too deeply (at character 202)");
}

// Unlike fromJSON, which refuses text after the value, readJSONValue leaves the rest to its caller
// and moves the index on.
TEST(JSON, ReadsOneValueOfALineAndStopsAfterIt) {
    const std::string line = "  [1, \"two\"] rest";
    std::size_t at = 0;
    vn::Reference<Item> item;
    std::string problem;
    ASSERT_TRUE(readJSONValue(line, at, item, problem)) << problem;
    // The closing bracket has index 11; the index ends just past it, on the blank before "rest".
    EXPECT_EQ(at, 12u);
    EXPECT_STREQ(toJSON(vn::Reference<const Item>(item)).c_str(), "[1, \"two\"]\n");
}
