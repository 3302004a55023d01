/*
 * Checks string splitting and the behaviour of strings, errors and file names as container
 * elements. Each test builds values in a loop or table, puts them through the project's vector or
 * map, and compares the text that comes back with standard strings. The container tests grow a
 * vector well past a few elements and then erase the first one, so elements are relocated both
 * ways.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnError.h"
#include "Base/vnFilename.h"
#include "Base/vnMap.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

using vnString::CString;
using vnString::IString;

namespace {

// Copying by length instead of up to the first zero keeps the whole text in the comparison.
std::string n(const CString& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

}  // namespace

TEST(String, SplitWithChar) {
    // A trailing separator adds no empty piece, so a//b/ gives a, an empty piece and b, while a
    // lone separator gives one empty piece. With separators kept, //a gives each slash as a piece
    // and no empty ones between them.
    struct Case {
        const char* text;
        bool skipEmpty;
        bool keepSeparators;
        std::vector<std::string> expected;
    } const cases[] = {
        {"a//b/", false, false, {"a", "", "b"}},
        {"a//b/", true, false, {"a", "b"}},
        {"/a", false, false, {"", "a"}},
        {"/a", true, false, {"a"}},
        {"a/b", false, true, {"a", "/", "b"}},
        {"//a", false, true, {"/", "/", "a"}},
        {"", false, false, {}},
        {"abc", false, false, {"abc"}},
        {"/", false, false, {""}},
        {"/usr//lib/", true, false, {"usr", "lib"}},
    };
    for (const auto& c : cases) {
        const vn::vector<CString> pieces =
            vnString::splitWithChar(CString(c.text), '/', c.skipEmpty, c.keepSeparators);
        std::vector<std::string> got;
        for (const CString& piece : pieces) got.push_back(n(piece));
        EXPECT_EQ(got, c.expected) << c.text << " skip=" << c.skipEmpty << " keep=" << c.keepSeparators;
        // Callers may also use the splitting template by its own name.
        EXPECT_EQ(vnString::_doSplitWithChar(CString(c.text), '/', c.skipEmpty, c.keepSeparators).size(),
                  c.expected.size());
    }
}

TEST(String, StringsAsContainerElements) {
    // Growing moves the elements byte by byte; every string must come through intact.
    vn::vector<CString> narrow;
    vn::vector<IString> wide;
    for (int i = 0; i < 100; ++i) {
        CString s;
        s.format("item-%d", i);
        narrow.push_back(s);
        IString ws;
        ws.format("\xCE\xA9-%d", i);
        // Asking for the narrow text before the copy means the element is moved after both forms
        // have been used.
        EXPECT_STREQ(ws.asCString(), ("\xCE\xA9-" + std::to_string(i)).c_str());
        wide.push_back(ws);
    }
    // The erase shifts the rest down by one, so index i holds item i + 1 from here on.
    narrow.erase(narrow.begin());
    wide.erase(wide.begin());
    ASSERT_EQ(narrow.size(), 99);
    ASSERT_EQ(wide.size(), 99);
    for (int i = 0; i < 99; ++i) {
        EXPECT_EQ(n(narrow[i]), "item-" + std::to_string(i + 1));
        EXPECT_STREQ(wide[i].asCString(), ("\xCE\xA9-" + std::to_string(i + 1)).c_str());
    }
}

TEST(String, NarrowStringsOrderMapKeysByBytes) {
    vn::map<CString, int> m;
    // The keys are inserted out of order. The byte 0xC3 must sort after b, which holds when bytes
    // compare as unsigned; as a signed char it would be negative and come before a.
    const char* const keys[] = {"b", "\xC3\xBC", "a", "ab", ""};
    for (int i = 0; i < 5; ++i) m[CString(keys[i])] = i;
    std::vector<std::string> order;
    for (const auto& element : m) order.push_back(n(element.first));
    EXPECT_EQ(order, (std::vector<std::string>{"", "a", "ab", "b", "\xC3\xBC"}));
}

TEST(String, ErrorsAndFilenamesAsVectorElements) {
    vn::vector<vnUtil::Error> errors;
    vn::vector<vnOS::Filename> names;
    for (int i = 0; i < 40; ++i) {
        // The modulo keeps the code within the range of known file errors while the vector grows
        // to 40 elements.
        errors.push_back(vnOS::fileError(i % vnOS::kFileErrorCount));
        IString name;
        // The doubled slash is deliberate: the stored path is expected to have a single one.
        name.format("dir//f%d.txt", i);
        names.push_back(vnOS::Filename(name));
        EXPECT_EQ(names[i].getBaseName().length(), i < 10 ? 2 : 3);  // parts built before a move
    }
    names.erase(names.begin());
    for (int i = 0; i < 39; ++i) {
        // Only the names lost their first element, so errors still match index i while names match
        // i + 1.
        EXPECT_EQ(errors[i].code, i % vnOS::kFileErrorCount);
        CString expected;
        expected.format("f%d", i + 1);
        EXPECT_STREQ(names[i].getBaseName().asCString(), expected.c_str());
        expected.format("dir/f%d.txt", i + 1);
        EXPECT_STREQ(names[i].path.asCString(), expected.c_str());
    }
    EXPECT_STREQ(errors[3].message->asCString(), "End Of File");
}
