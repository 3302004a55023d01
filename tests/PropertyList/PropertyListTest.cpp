/*
 * Checks how property-list items convert to and from C++ values, how containers share, replace and
 * copy their items, and how shapes are compared and tested. convert takes its target first, so the
 * same name reads an item into a value and writes a value into an item. A read that does not fit
 * leaves its target alone, so the tests preset targets with values that would betray a change. The
 * builders at the top make the trees, and tables of cases run through one loop with the case's
 * name or value in the failure message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "Resources/PropertyList/akPLST.h"
#include "Resources/PropertyList/akPLSTParser.h"

namespace property_list_test {
namespace {

using namespace akPLST;
using vnString::CString;

vn::Reference<Item> number(double v) { return new Double(v); }
vn::Reference<Item> text(const char* s) { return new String(CString(s)); }

vn::Reference<Item> numbers(std::initializer_list<double> values) {
    vn::Reference<Array> a(new Array);
    for (double v : values) a->append(number(v));
    return a;
}

vn::Reference<Item> arrayOf(std::initializer_list<vn::Reference<Item>> items) {
    vn::Reference<Array> a(new Array);
    for (const vn::Reference<Item>& item : items) a->append(item);
    return a;
}

// Each value is the number 1, so two dictionaries built here can differ in their keys alone.
vn::Reference<Item> dictionaryOf(std::initializer_list<const char*> keys) {
    vn::Reference<Dictionary> d(new Dictionary);
    for (const char* key : keys) d->set(key, number(1));
    return d;
}

// A number is false only when it equals zero, which -0.0 does. 0.5 is not cut to an integer first,
// and NaN, which is unequal to zero, reads as true.
TEST(PropertyList, BoolReadsBoolsAndNumbersOnly) {
    struct Case {
        const char* name;
        vn::Reference<Item> item;
        // Set to the opposite of the expected value where the read must write, and to the expected
        // value where it must not.
        bool start;
        bool expected;
    };
    const Case cases[] = {
        {"0.0", number(0.0), true, false},          {"-0.0", number(-0.0), true, false},
        {"0.5", number(0.5), false, true},          {"-1", number(-1), false, true},
        {"NaN", number(std::nan("")), false, true}, {"Bool false", new Bool(false), true, false},
        {"string", text("true"), false, false},     {"string", text(""), true, true},
        {"array", numbers({1}), false, false},      {"empty", vn::Reference<Item>(), true, true},
    };
    for (const Case& c : cases) {
        bool out = c.start;
        convert(out, c.item);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// The fraction is cut before the limits matter: -2147483647.9 is still in range and gives
// -2147483647, while 3e9 is held at INT_MAX. In C++ a plain cast of a NaN or an out-of-range
// double to int is undefined, so the conversion has to sort these out first.
TEST(PropertyList, IntTruncatesTowardZeroAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int expected;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {7, 7},
        {std::nan(""), 0},
        {inf, INT_MAX},
        {-inf, INT_MIN},
        {3e9, INT_MAX},
        {-3e9, INT_MIN},
        {2147483647.5, INT_MAX},
        {-2147483648.9, INT_MIN},
        {-2147483647.9, -2147483647},
    };
    for (const Case& c : cases) {
        // 99 is no expected result, so a read that writes nothing fails in each row.
        int out = 99;
        convert(out, number(c.value));
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

// Reading across kinds works one way only: a number can be read as a bool, but a Bool does not
// become a number, and the text "7" is not parsed.
TEST(PropertyList, WrongKindReadsLeaveTheTargetUnchanged) {
    int i = 5;
    double d = 1.5;
    float f = 2.5f;
    CString s("keep");
    vnString::IString w(L"keep");
    for (const vn::Reference<Item>& item :
         {text("7"), numbers({1, 2}), vn::Reference<Item>(new Bool(true)), vn::Reference<Item>()}) {
        convert(i, item);
        convert(d, item);
        convert(f, item);
        EXPECT_EQ(i, 5);
        EXPECT_EQ(d, 1.5);
        EXPECT_EQ(f, 2.5f);
    }
    // The same for text targets, narrow and wide: a number is not printed into them.
    for (const vn::Reference<Item>& item : {number(3), numbers({1}), vn::Reference<Item>()}) {
        convert(s, item);
        convert(w, item);
        EXPECT_STREQ(s.c_str(), "keep");
        EXPECT_TRUE(w == vnString::IString(L"keep"));
    }
}

TEST(PropertyList, ScalarsRoundTrip) {
    vn::Reference<Item> item;
    // An int is stored as a number item, which then reads as a double and, being nonzero, as true.
    convert(item, 7);
    double d = 0;
    bool b = false;
    convert(d, item);
    convert(b, item);
    EXPECT_EQ(d, 7.0);
    EXPECT_TRUE(b);

    // The sum is a double because 0.2 is one; reading it as a float must round just as a direct
    // cast does.
    convert(item, 0.1f + 0.2);
    float f = 0;
    convert(f, item);
    EXPECT_EQ(f, float(0.1f + 0.2));

    // Wide text goes through UTF-8, whatever the locale.
    const vnString::IString wide(L"Gr\u00fc\u00dfe \u6728");
    convert(item, wide);
    CString narrow;
    convert(narrow, item);
    // The literal is split because the e of the word is a hex digit and would be taken into the
    // escape \x9f.
    EXPECT_STREQ(narrow.c_str(),
                 "Gr\xc3\xbc\xc3\x9f"
                 "e \xe6\x9c\xa8");
    vnString::IString back;
    convert(back, item);
    EXPECT_TRUE(back == wide);

    // The cast picks the overload for C strings. A null pointer gives a String item of length 0,
    // not an empty reference.
    convert(item, static_cast<const char*>(nullptr));
    ASSERT_TRUE(asString(item));
    EXPECT_EQ(asString(item)->value().length(), 0);
}

TEST(PropertyList, ColourIsAnArrayOfFourNumbers) {
    const vnUtil::Color colour{0.1f, 0.2f, 0.3f, 0.4f};
    vn::Reference<Item> item;
    convert(item, colour);
    vn::Reference<Array> array = asArray(item);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 4);
    // Index 2 is blue. Widening a float to double is exact, so the stored number equals 0.3f
    // widened, not 0.3, and the components read back below compare equal without a tolerance.
    EXPECT_EQ(asDouble(array->get(2))->value(), double(0.3f));
    vnUtil::Color back;
    convert(back, item);
    EXPECT_EQ(back.red, 0.1f);
    EXPECT_EQ(back.green, 0.2f);
    EXPECT_EQ(back.blue, 0.3f);
    EXPECT_EQ(back.alpha, 0.4f);

    // Short arrays, a text among the four and other kinds leave the colour as it was.
    for (const vn::Reference<Item>& bad :
         {numbers({1, 1, 1}), arrayOf({number(1), text("1"), number(1), number(1)}), number(1),
          vn::Reference<Item>()}) {
        // All four or none: in the row with a text in second place the first number is valid, yet
        // red must stay 0.5.
        vnUtil::Color keep{0.5f, 0.5f, 0.5f, 0.5f};
        convert(keep, bad);
        EXPECT_EQ(keep.red, 0.5f);
        EXPECT_EQ(keep.alpha, 0.5f);
    }
}

TEST(PropertyList, ListConversions) {
    vn::Reference<Item> item;
    convert(item, vn::vector<CString>{CString("a"), CString("b")});
    vn::Reference<Array> array = asArray(item);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 2);
    EXPECT_STREQ(asString(array->get(1))->value().c_str(), "b");

    convert(item, vn::vector<double>{1.5, -2, 3});
    // Starts with an element of its own, which must be gone after the read: a list is replaced,
    // not added to.
    vn::vector<double> doubles{9};
    convert(doubles, item);
    EXPECT_EQ(std::vector<double>(doubles.begin(), doubles.end()), (std::vector<double>{1.5, -2, 3}));
    // The same item serves a list of floats, each number narrowed on its own.
    vn::vector<float> floats;
    convert(floats, item);
    EXPECT_EQ(std::vector<float>(floats.begin(), floats.end()), (std::vector<float>{1.5f, -2, 3}));

    // An empty list becomes an Array of size 0, not an empty reference. Reading it back is a
    // success and therefore clears the target, unlike the failed reads below.
    convert(item, vn::vector<double>{});
    ASSERT_TRUE(asArray(item));
    convert(doubles, item);
    EXPECT_TRUE(doubles.empty());

    // A text among the numbers, or no array at all: the list stays as it was.
    vn::vector<double> keep{4};
    // The number before the text must not get in either; the list is written only when each
    // element fits.
    convert(keep, arrayOf({number(1), text("x")}));
    convert(keep, number(1));
    ASSERT_EQ(keep.size(), 1);
    EXPECT_EQ(keep[0], 4);
}

TEST(PropertyList, DictionaryIteratesByKeyAndReleasesReplacedItems) {
    vn::Reference<Dictionary> d(new Dictionary);
    vn::Reference<Item> first = number(1);
    d->set("b", number(2));
    d->set("a", first);
    d->set("ab", number(3));
    // One count is held by the variable here and one by the dictionary, which stores the item
    // itself and not a copy.
    EXPECT_EQ(first->referenceCount(), 2);
    std::vector<std::string> keys;
    for (const auto& entry : d->entries()) keys.push_back(entry.first.c_str());
    // Inserted as b, a, ab, but walked in key order, where a prefix comes before the longer key.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b"}));

    d->set("a", number(4));
    // Replacing the value gives up the dictionary's count at once; only the variable still holds
    // the old item.
    EXPECT_EQ(first->referenceCount(), 1);
    EXPECT_EQ(d->size(), 3);
    EXPECT_EQ(asDouble(d->get("a"))->value(), 4);
    // A key not present gives an empty reference, and so does a cast to the wrong kind in the next
    // check.
    EXPECT_FALSE(d->get("c"));
    EXPECT_FALSE(asDictionary(text("a")));

    // A key stored in the map itself may be passed back in.
    d->set(d->entries().begin()->first, d->get("b"));
    // "b" holds 2, so "a" now reads 2 instead of 4.
    EXPECT_EQ(asDouble(d->get("a"))->value(), 2);

    // Bytes compare unsigned: a key starting with 0xC3 sorts after "z".
    d->set("\xc3\xa4", number(5));
    d->set("z", number(6));
    // As a signed char 0xC3 would be -61 and sort before "z", which is 122. Unsigned it is 195 and
    // comes last.
    EXPECT_STREQ((--d->entries().end())->first.c_str(), "\xc3\xa4");
}

// The type of the target decides: converting into a reference to a mutable Item makes a deep copy,
// converting into a reference to a const Item shares the one given.
TEST(PropertyList, CloneSharesNothing) {
    vn::Reference<Dictionary> source(new Dictionary);
    source->set("list", numbers({1, 2}));
    source->set("name", text("n"));
    vn::Reference<Item> copy;
    convert(copy, vn::Reference<const Item>(source));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_TRUE(copy->sameShape(source.get()));

    vn::Reference<Array> copiedList = asArray(asDictionary(copy)->get("list"));
    // The copy goes down through the containers: the nested list is another object too, so the
    // changes made to it next must not show in the source.
    EXPECT_NE(copiedList.get(), source->get("list").get());
    (*copiedList)[0] = text("changed");
    copiedList->append(number(3));
    vn::Reference<Array> sourceList = asArray(source->get("list"));
    EXPECT_EQ(sourceList->size(), 2);
    EXPECT_EQ(asDouble(sourceList->get(0))->value(), 1);
    EXPECT_NE(asDictionary(copy)->get("name").get(), source->get("name").get());

    // Reading into a const reference shares the very item.
    vn::Reference<const Item> shared;
    // Sharing shows in the append that follows: the list had 2 elements, and the reference taken
    // before the append sees 3.
    convert(shared, vn::Reference<const Item>(sourceList));
    sourceList->append(number(9));
    EXPECT_EQ(shared.get(), sourceList.get());
    EXPECT_EQ(asConstArray(shared)->size(), 3);

    // Converting a reference into itself, and an empty source.
    vn::Reference<Item> self = numbers({1});
    // The temporary reference holds a count on the old item, which keeps it alive while its own
    // holder is overwritten.
    convert(self, vn::Reference<const Item>(self));
    EXPECT_EQ(asArray(self)->size(), 1);
    // An empty source empties the target. This differs from reading into plain values, which an
    // empty reference leaves as they were.
    convert(self, vn::Reference<const Item>());
    EXPECT_FALSE(self);

    // Empty slots stay empty in a copy.
    vn::Reference<Item> holes = arrayOf({vn::Reference<Item>(), number(1)});
    // clone writes into the reference it is given, replacing the dictionary copied earlier.
    holes->clone(copy);
    EXPECT_FALSE(asArray(copy)->get(0));
    EXPECT_TRUE(copy->sameShape(holes.get()));
}

// Shape means the kind of each item, the length of arrays and the keys of dictionaries. Numbers
// and texts are not compared by value, and the order in which keys were set does not count.
TEST(PropertyList, SameShape) {
    struct Case {
        const char* name;
        vn::Reference<Item> a;
        vn::Reference<Item> b;
        bool expected;
    };
    const Case cases[] = {
        {"numbers 1 and 2", number(1), number(2), true},
        {"number and string", number(1), text("1"), false},
        {"number and bool", number(1), new Bool(true), false},
        {"[1, 2] and [3, 4]", numbers({1, 2}), numbers({3, 4}), true},
        {"[1, 2] and [1]", numbers({1, 2}), numbers({1}), false},
        {"[1, 'x'] and [1, 2]", arrayOf({number(1), text("x")}), numbers({1, 2}), false},
        {"array and empty", numbers({1}), vn::Reference<Item>(), false},
        {"empty arrays", numbers({}), numbers({}), true},
        {"keys a and b", dictionaryOf({"a"}), dictionaryOf({"b"}), false},
        {"keys a,b and a,b", dictionaryOf({"a", "b"}), dictionaryOf({"b", "a"}), true},
        {"keys a and a,b", dictionaryOf({"a"}), dictionaryOf({"a", "b"}), false},
        {"dictionary and array", dictionaryOf({}), numbers({}), false},
        {"empty slot and number", arrayOf({vn::Reference<Item>()}), numbers({1}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->sameShape(c.b.get()), c.expected) << c.name;
        // The right side may be empty, and then there is no object to call for the swapped check.
        // The left side is set in each row.
        if (c.b) {
            EXPECT_EQ(c.b->sameShape(c.a.get()), c.expected) << c.name << " (swapped)";
        }
    }
}

TEST(PropertyList, ParserTestsShapes) {
    struct Case {
        const char* name;
        vn::Reference<Item> item;
        // True for exactly three numbers: two or four fail, and a Bool among them does not count
        // as a number.
        bool numberArray3;
        bool array;
        bool dictionary;
    };
    const Case cases[] = {
        {"[1, 2, 3]", numbers({1, 2, 3}), true, true, false},
        {"[1, 2]", numbers({1, 2}), false, true, false},
        {"[1, 2, 3, 4]", numbers({1, 2, 3, 4}), false, true, false},
        {"[1, 'x', 3]", arrayOf({number(1), text("x"), number(3)}), false, true, false},
        {"[true, 2, 3]", arrayOf({new Bool(true), number(2), number(3)}), false, true, false},
        {"dictionary", dictionaryOf({"a", "b", "c"}), false, false, true},
        {"number", number(1), false, false, false},
        {"empty", vn::Reference<Item>(), false, false, false},
    };
    for (const Case& c : cases) {
        // With false as the second argument a failed test is just returned, so one parser can be
        // asked several questions in turn.
        Parser quiet(c.item, false);
        EXPECT_EQ(quiet.isNumberArray(3), c.numberArray3) << c.name;
        EXPECT_EQ(quiet.isArray(), c.array) << c.name;
        EXPECT_EQ(quiet.isDictionary(), c.dictionary) << c.name;

        Parser loud(c.item, true);
        // Stays true when nothing is thrown and takes the thrown value otherwise. [1, 2, 3] leaves
        // it true; [1, 2] throws false, which matches the false in its row.
        bool thrown = true;
        try {
            EXPECT_TRUE(loud.isNumberArray(3)) << c.name;
        } catch (bool b) {
            thrown = b;
        }
        EXPECT_EQ(thrown, c.numberArray3) << c.name << ": throws false exactly when the test fails";
        // A new parser, so the dictionary test does not depend on what the earlier throw left
        // behind.
        Parser loudDictionary(c.item, true);
        if (c.dictionary) {
            EXPECT_TRUE(loudDictionary.isDictionary());
        } else {
            EXPECT_THROW(loudDictionary.isDictionary(), bool) << c.name;
        }
    }
}

}  // namespace
}  // namespace property_list_test
