/*
 * Checks conversion between UTF-8 narrow text and wide text, through IString and through the free
 * functions beneath it. Tables of texts go through both directions and both modes, with a flag
 * that tells whether anything was lost. Later tests cover the byte order mark, null and empty
 * input, destination sizes, and the narrow form that IString caches until its text or the mode
 * changes. Flags are mostly preset to the opposite of the expected result, so a call that fails to
 * write them is noticed.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/vnString.h"
#include "Base/vnTextConversion.h"

namespace text_conversion_test {
namespace {

using vnString::IString;
using vnString::kConvertMarked;
using vnString::kConvertPlain;

// Copies by length and not up to the first zero, so a zero inside the text or a wrong length would
// show in the comparison.
std::wstring w(const IString& s) { return std::wstring(s.c_str(), static_cast<size_t>(s.length())); }

// Passing null only queries the locale. In the "C" locale the C library functions cannot be
// counted on for non-ASCII text, so the results below must not depend on them.
TEST(TextConversion, ProcessLocaleIsLeftAlone) {
    // Everything below runs in the locale the process starts with; nothing switches it.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

// Some literals are split because a hex escape takes all the hex digits after it: in "\xBCche" the
// c would become part of the number. The last row sits on the edges of the UTF-8 lengths: 7F and
// 80, 7FF and 800, then FFFF and 10FFFF. Values above FFFF need a wchar_t of 32 bits.
TEST(TextConversion, NonAsciiNamesSurviveTheRoundTrip) {
    struct Case {
        const char* narrow;
        std::wstring wide;
    } const cases[] = {
        {"plain.txt", L"plain.txt"},
        {"K\xC3\xBC"
         "che-\xCE\xA9.plyx",
         L"K\xFC"
         L"che-\x3A9.plyx"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\x65E5\x672C"},
        {"\xF0\x9F\x98\x80!", L"\x1F600!"},
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", L"\x7F\x80\x7FF\x800\xFFFF\x10FFFF"},
    };
    for (const auto& c : cases) {
        for (int32_t mode : {kConvertPlain, kConvertMarked}) {
            bool toWide = false;
            const IString s(c.narrow, mode, &toWide);
            EXPECT_TRUE(toWide) << c.narrow;
            EXPECT_EQ(w(s), c.wide) << c.narrow;
            bool toNarrow = false;
            EXPECT_STREQ(s.asCStringWith(mode, &toNarrow), c.narrow);
            EXPECT_TRUE(toNarrow) << c.narrow;
            // The size counts the terminator: "plain.txt" has 9 bytes and reports 10.
            EXPECT_EQ(s.narrowSize(), static_cast<int32_t>(std::strlen(c.narrow)) + 1);
        }
    }
}

TEST(TextConversion, InvalidNarrowBytesBecomeQuestionMarks) {
    struct Case {
        const char* label;
        const char* narrow;
        std::wstring wide;
    } const cases[] = {
        {"invalid byte in the middle",
         "ab\xFF"
         "cd",
         L"ab?cd"},
        {"stray continuation", "\x80x", L"?x"},
        {"truncated at the end", "K\xC3", L"K?"},
        {"truncated before ASCII", "\xE2\x82z\xC3\xBC", L"??z\xFC"},
        {"overlong zero", "\xC0\x80", L"??"},
        {"encoded surrogate", "\xED\xA0\x80", L"???"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"????"},
    };
    for (const auto& c : cases) {
        bool complete = true;
        const IString s(c.narrow, kConvertPlain, &complete);
        EXPECT_EQ(w(s), c.wide) << c.label;
        EXPECT_FALSE(complete) << c.label;

        // The same through the functions: size query, then an exactly sized conversion.
        const int32_t count = vnString::narrowToWide(c.narrow, -1, nullptr, 0, &complete);
        EXPECT_EQ(count, static_cast<int32_t>(c.wide.size())) << c.label;
        // The size query leaves out the terminator, so the buffer gets one more place. Filling it
        // with # proves that the terminator was written, since the comparison below includes it.
        std::wstring buffer(static_cast<size_t>(count) + 1, L'#');
        complete = true;
        EXPECT_EQ(vnString::narrowToWide(c.narrow, -1, buffer.data(), count + 1, &complete), count);
        EXPECT_FALSE(complete);
        EXPECT_EQ(buffer, c.wide + L'\0') << c.label;
    }
}

// The fallback applies to the whole text: \xFC alone would convert to two bytes, but the lone
// surrogate at the end turns it into a question mark as well. The byte count then equals the
// character count.
TEST(TextConversion, UnconvertibleWideCharactersBecomeOneByteEach) {
    struct Case {
        std::wstring wide;
        const char* narrow;
    } const cases[] = {
        {L"K\xFC"
         L"che\xD800",
         "K?che?"},  // once one character fails, each character gives one byte
        {std::wstring(L"a") + wchar_t(0x110000) + L"\x3A9", "a??"},
        {std::wstring(1, wchar_t(-1)), "?"},
    };
    for (const auto& c : cases) {
        const IString s(c.wide.c_str());
        bool complete = true;
        EXPECT_STREQ(s.asCString(&complete), c.narrow);
        EXPECT_FALSE(complete);
        complete = true;
        EXPECT_STREQ(s.asCString(&complete), c.narrow);  // the cached loss is reported again
        EXPECT_FALSE(complete);
    }
}

// Marked mode drops a leading EF BB BF, while plain mode keeps it as the character FEFF. Neither
// counts as a loss.
TEST(TextConversion, ByteOrderMarkInBothModes) {
    const char* const marked =
        "\xEF\xBB\xBF"
        "abc";
    bool complete = false;
    EXPECT_EQ(w(IString(marked, kConvertMarked, &complete)), L"abc");
    EXPECT_TRUE(complete);
    EXPECT_EQ(w(IString(marked, kConvertPlain, &complete)),
              L"\xFEFF"
              L"abc");
    EXPECT_TRUE(complete);

    wchar_t buffer[8];
    // Keeping the mark gives 4 characters, the mark and three letters.
    EXPECT_EQ(vnString::narrowToWideMarked(marked, -1, buffer, 8, true, &complete), 4);  // keepMark
    EXPECT_EQ(buffer[0], L'\xFEFF');
    // The length is in bytes: 3 for the mark and 3 for the letters, of which the letters remain.
    EXPECT_EQ(vnString::narrowToWideMarked(marked, 6, buffer, 8, false, &complete), 3);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    // A mark alone converts to nothing, and nothing was lost.
    complete = false;
    EXPECT_TRUE(IString("\xEF\xBB\xBF", kConvertMarked, &complete).isEmpty());
    EXPECT_TRUE(complete);
    // Two bytes of a mark are not a mark.
    EXPECT_EQ(vnString::narrowToWideMarked("\xEF\xBB", -1, nullptr, 0, false, &complete), 2);
    EXPECT_FALSE(complete);
}

TEST(TextConversion, EmptyAndNullTexts) {
    bool complete = false;
    EXPECT_TRUE(IString("", kConvertMarked, &complete).isEmpty());
    EXPECT_TRUE(complete);
    complete = false;
    EXPECT_STREQ(IString().asCString(&complete), "");
    EXPECT_TRUE(complete);

    complete = false;
    // A result of 0 can mean null or empty text. The marked functions tell them apart by the flag,
    // false for null and true for empty, whereas the plain function reports true for null too.
    EXPECT_EQ(vnString::wideToNarrow(nullptr, -1, nullptr, 0, &complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(vnString::wideToNarrowMarked(nullptr, -1, nullptr, 0, &complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(vnString::wideToNarrowMarked(L"", -1, nullptr, 0, &complete), 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(vnString::narrowToWideMarked(nullptr, -1, nullptr, 0, false, &complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(vnString::narrowToWideMarked("x", 0, nullptr, 0, false, &complete), 0);
    EXPECT_TRUE(complete);

    // Setting a non-empty string from empty text clears it.
    IString s(L"abc");
    // The empty source must not be taken for nothing to do, or the old "abc" would remain.
    s.setFromNarrow("", kConvertPlain, &complete);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(complete);
}

TEST(TextConversion, DestinationSizesAndLengths) {
    char narrow[16];
    // "K\xFC" needs 3 bytes: a destination must hold them and the terminator.
    EXPECT_EQ(vnString::wideToNarrow(L"K\xFC", -1, nullptr, 0), 3);
    // Too small a destination gives 0 and not a shortened text: 3 bytes and the terminator need 4
    // places.
    EXPECT_EQ(vnString::wideToNarrow(L"K\xFC", -1, narrow, 3), 0);
    EXPECT_EQ(vnString::wideToNarrow(L"K\xFC", -1, narrow, 4), 3);
    EXPECT_STREQ(narrow, "K\xC3\xBC");
    // A length shorter than the text is refused; a longer one converts up to the zero.
    EXPECT_EQ(vnString::wideToNarrow(L"abc", 2, nullptr, 0), 0);
    EXPECT_EQ(vnString::wideToNarrow(L"abc", 10, nullptr, 0), 3);
    // The narrow side follows the same rule: length 2 stops short of the end of "abc" and gives 0.
    EXPECT_EQ(vnString::narrowToWide("abc", 2, nullptr, 0), 0);

    wchar_t wide[8];
    EXPECT_EQ(vnString::narrowToWide("abc", -1, wide, 3), 0);
    EXPECT_EQ(vnString::narrowToWide("abc", -1, wide, 4), 3);

    // The fallback stops at the maximum and clears the rest of the destination up to it.
    std::wmemset(wide, L'#', 8);
    // The maximum of 3 is reached after a, the replaced byte and b, so the remaining letters are
    // not read.
    EXPECT_EQ(vnString::narrowToWideFallback("a\xFF"
                                             "bcdef",
                                             wide, 8, 3),
              3);
    // The explicit length of 4 brings the terminator into the comparison, which a plain C string
    // comparison would leave out.
    EXPECT_EQ(std::wstring(wide, 4), std::wstring(L"a?b\0", 4));
    // Here the destination is the tighter limit: 4 places hold 3 characters and the terminator,
    // whatever the maximum says.
    EXPECT_EQ(vnString::narrowToWideFallback("abcdefghij", wide, 4, 100), 3);
    EXPECT_EQ(std::wstring(wide, 4), std::wstring(L"abc\0", 4));
    EXPECT_EQ(vnString::narrowToWideFallback("abc", wide, 0, -1), 0);
    // Without a destination the fallback just counts, one character per byte.
    EXPECT_EQ(vnString::narrowToWideFallback("x\xFFy", nullptr, 0, -1), 3);
}

// Counts conversions as differences of a counter shared by all strings, so other conversions must
// not run between taking start and comparing.
TEST(TextConversion, NarrowFormIsBuiltOncePerChangeAndMode) {
    IString s(
        L"K\xFC"
        L"che");
    auto builds = [] { return IString::narrowBuildCount(); };
    bool complete = false;

    uint64_t start = builds();
    s.asCString();
    s.asCString();
    EXPECT_EQ(builds() - start, 1u) << "repeated requests use the cached form";

    start = builds();
    s.asCString(&complete);  // the loss is still undetermined: converts again
    EXPECT_TRUE(complete);
    s.asCString(&complete);
    s.asCString();
    // K, two bytes for \xFC, the three letters and the terminator make 7. Asking for the size uses
    // the cached form and adds no build.
    EXPECT_EQ(s.narrowSize(), 7);
    EXPECT_EQ(builds() - start, 1u);

    start = builds();
    // One narrow form is cached at a time, so changing the mode replaces it and repeating the same
    // mode does not.
    s.asCStringWith(kConvertPlain);  // another mode rebuilds
    s.asCStringWith(kConvertPlain);
    EXPECT_EQ(builds() - start, 1u);

    start = builds();
    s += L'!';  // a change makes it stale
    EXPECT_STREQ(s.asCStringWith(kConvertPlain),
                 "K\xC3\xBC"
                 "che!");
    EXPECT_STREQ(s.asCStringWith(kConvertPlain),
                 "K\xC3\xBC"
                 "che!");
    EXPECT_EQ(builds() - start, 1u);

    // A copy does not share the cached form.
    IString copy(s);
    start = builds();
    EXPECT_STREQ(copy.asCStringWith(kConvertPlain),
                 "K\xC3\xBC"
                 "che!");
    EXPECT_EQ(builds() - start, 1u);

    // Every kind of change is seen by the next narrow read.
    struct Change {
        const char* label;
        // Lambdas without captures convert to plain function pointers, which lets the table hold
        // them.
        void (*apply)(IString&);
        const char* expected;
    } const changes[] = {
        {"assign", [](IString& t) { t = IString(L"xyz"); }, "xyz"},
        {"append", [](IString& t) { t.append(IString(L"q")); }, "abcq"},
        {"insert", [](IString& t) { t.insert(1, L'\x3A9'); },
         "a\xCE\xA9"
         "bc"},
        {"erase", [](IString& t) { t.erase(0, 1); }, "bc"},
        {"strip", [](IString& t) { t.stripLeading(L'a'); }, "bc"},
        {"narrow assign", [](IString& t) { t.assign("n\xC3\xBC"); }, "n\xC3\xBC"},
        {"format", [](IString& t) { t.format("%d", 5); }, "5"},
    };
    for (const auto& c : changes) {
        IString t(L"abc");
        // This read fills the cache before the change. Without it the second read would convert
        // afresh and could not reveal a change that forgot to mark the cached form as stale.
        EXPECT_STREQ(t.asCString(), "abc");
        c.apply(t);
        EXPECT_STREQ(t.asCString(), c.expected) << c.label;
    }
}

TEST(TextConversion, AskingForTheLossKeepsTheNarrowPointer) {
    // A pointer stays valid until the text changes or another mode is asked for.
    const IString s(L"abcdefghijklmn\xFC");
    const char* p = s.asCString();
    bool complete = false;
    // Finding out the loss converts a second time, yet the result must land at the same address,
    // because a caller may still hold the pointer from the first call.
    EXPECT_EQ(s.asCString(&complete), p);
    EXPECT_TRUE(complete);
    EXPECT_STREQ(p, "abcdefghijklmn\xC3\xBC");

    const IString lossy(std::wstring(L"abcdefghijklm\xD800").c_str());
    p = lossy.asCString();
    // The same must hold when the fallback produced the text: 13 letters and one question mark.
    EXPECT_EQ(lossy.asCString(&complete), p);
    EXPECT_FALSE(complete);
    EXPECT_STREQ(p, "abcdefghijklm?");
}

TEST(TextConversion, NewCStringIsIndependent) {
    IString s(L"\x3A9mega");
    bool complete = false;
    // The caller owns the returned block and releases it with free().
    char* block = s.newCString(kConvertMarked, &complete);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(complete);
    // Changing the string and reading its narrow form again must leave the block untouched, which
    // would fail if it pointed into the cache.
    s = IString(L"other");
    EXPECT_STREQ(s.asCString(), "other");
    EXPECT_STREQ(block, "\xCE\xA9mega");
    std::free(block);
}

}  // namespace
}  // namespace text_conversion_test
