/*
 * Pins down the narrow and wide string classes: construction, searching, erasing, comparing,
 * formatting and number text. Most tests are tables whose rows hold an input and the expected
 * result, converted to standard strings by two small helpers so that embedded zeros count. Narrow
 * text is UTF-8 and is measured in bytes, while wide text is measured in characters, so the same
 * text can have different lengths in the two classes. Failed formatting returns -1 and must leave
 * the old text in place.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>
#include <vector>

#include "Base/vnString.h"

namespace string_test {
namespace {

using vnString::CString;
using vnString::IString;

// Both helpers copy by length, so text after an embedded zero takes part in the comparison.
std::wstring w(const IString& s) { return std::wstring(s.c_str(), static_cast<size_t>(s.length())); }
std::string n(const CString& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

TEST(String, IndicesOfEmptyAndShortStrings) {
    const CString narrowEmpty, narrowAbc("abc");
    const IString wideEmpty, wideAbc(L"abc");
    // The last index is 0 for an empty string as well as for one of length 1, so code that loops
    // up to it must test for emptiness first.
    EXPECT_EQ(narrowEmpty.lastIndex(), 0);
    EXPECT_EQ(narrowAbc.lastIndex(), 2);
    EXPECT_EQ(wideEmpty.lastIndex(), 0);
    EXPECT_EQ(wideAbc.lastIndex(), 2);
    // Going through the base class pointer checks that both string classes answer the shared
    // queries alike.
    for (const vnString::String* s :
         {static_cast<const vnString::String*>(&narrowEmpty),
          static_cast<const vnString::String*>(&narrowAbc), static_cast<const vnString::String*>(&wideEmpty),
          static_cast<const vnString::String*>(&wideAbc)}) {
        EXPECT_EQ(s->firstIndex(), 0);
        EXPECT_EQ(s->isEmpty(), s->length() == 0);
        EXPECT_EQ(s->empty(), s->isEmpty());
    }
}

TEST(String, NarrowConstruction) {
    const CString source("abcdef");
    // In the substring rows the start comes first and -1 means up to the end. A count that is too
    // large is cut: start 4 and count 100 on abcdef give ef. A start equal to the length gives an
    // empty string, and so does null text, even with a length of 4.
    struct Case {
        const char* label;
        CString value;
        std::string expected;
    } const cases[] = {
        {"repeat", CString(3, 'x'), "xxx"},
        {"repeat none", CString(0, 'x'), ""},
        {"one byte", CString('x'), "x"},
        {"null text", CString(static_cast<const char*>(nullptr)), ""},
        {"null with length", CString(nullptr, 4), ""},
        {"prefix", CString("abcdef", 3), "abc"},
        {"inner zero kept", CString("a\0b", 3), std::string("a\0b", 3)},
        {"substring to end", CString(source, 2, -1), "cdef"},
        {"substring count", CString(source, 1, 2), "bc"},
        {"substring at end", CString(source, 6, -1), ""},
        {"substring count past end", CString(source, 4, 100), "ef"},
        {"concatenation", CString(CString("ab"), CString("cd")), "abcd"},
    };
    for (const auto& c : cases) EXPECT_EQ(n(c.value), c.expected) << c.label;

    CString s("abc");
    s.assign(nullptr);
    EXPECT_TRUE(s.isEmpty());
    s = "xyz";
    s += 'q';
    // Appending null text adds nothing, so the result goes straight from q to r.
    s += static_cast<const char*>(nullptr);
    s += "r";
    s += CString("s");
    EXPECT_EQ(n(s), "xyzqrs");
    // The reference hides the self-assignment from compiler warnings while still reaching the same
    // object.
    const CString& same = s;
    s = same;  // self-assignment keeps the text
    EXPECT_EQ(n(s), "xyzqrs");
    s.append(s);  // appending to itself doubles
    EXPECT_EQ(n(s), "xyzqrsxyzqrs");
    EXPECT_GE(s.reserve(100), 100);
    EXPECT_GE(s.capacity(), 100);
    EXPECT_EQ(s.max_size(), INT32_MAX);
}

TEST(String, WideConstruction) {
    const IString withZero(std::wstring(L"ab\0cd", 5).c_str());  // a C string stops at the zero
    EXPECT_EQ(w(withZero), L"ab");

    // The zero is appended as a character because wide text passed to the constructor ends at its
    // first zero. The result has six letters, the zero and g, eight characters in all.
    IString source(L"abcdef");
    source += L'\0';
    source += L'g';
    ASSERT_EQ(source.length(), 8);
    // Copies and substrings stop at the first zero, but concatenation keeps the whole second
    // operand: 1 + 8 gives 9 characters. A substring starting at 7 lies behind the zero at 6 and
    // therefore still yields g.
    struct Case {
        const char* label;
        IString value;
        std::wstring expected;
    } const cases[] = {
        {"null wide", IString(static_cast<const wchar_t*>(nullptr)), L""},
        {"one character", IString(L'\x3A9'), L"\x3A9"},
        {"copy stops at zero", IString(source), L"abcdef"},
        {"substring", IString(source, 1, 3), L"bcd"},
        {"substring stops at zero", IString(source, 4, -1), L"ef"},
        {"substring after zero", IString(source, 7, -1), L"g"},
        {"concatenation keeps all of b", IString(IString(L"x"), source), std::wstring(L"xabcdef\0g", 9)},
    };
    for (const auto& c : cases) EXPECT_EQ(w(c.value), c.expected) << c.label;

    // Starting from false shows that the constructor itself reports the conversion of null text as
    // complete.
    bool complete = false;
    const IString fromNull(static_cast<const char*>(nullptr), vnString::kConvertPlain, &complete);
    EXPECT_TRUE(fromNull.isEmpty());
    EXPECT_TRUE(complete);

    IString s(L"bc");
    // The calls chain because prepend returns the string: bc becomes abc, and inserting at 3, the
    // current length, appends d.
    s.prepend(L'a').insert(3, L'd');
    s += IString(L"e");
    EXPECT_EQ(w(s), L"abcde");
    EXPECT_EQ(s[1], L'b');
    const IString& same = s;
    s = same;
    EXPECT_EQ(w(s), L"abcde");
    // Assigning narrow text decodes UTF-8, so the two bytes C3 BC become the single character FC.
    s.assign(CString("K\xC3\xBC"));
    EXPECT_EQ(w(s), L"K\xFC");
}

TEST(String, FindAndRfind) {
    // The start index is included in both directions. In a/b/c a reverse search from 2 finds the
    // slash at 1, and a forward search from 2 finds the one at 3. For a reverse search -1 means
    // from the end, and a forward start beyond the end finds nothing.
    struct NarrowCase {
        const char* text;
        char c;
        int32_t from;
        bool reverse;
        int32_t expected;
    } const narrowCases[] = {
        {"", 'a', 0, false, -1},      {"", 'a', -1, true, -1},      {"a/b/c", '/', 0, false, 1},
        {"a/b/c", '/', 2, false, 3},  {"a/b/c", '/', 4, false, -1}, {"a/b/c", '/', 99, false, -1},
        {"a/b/c", '/', -1, true, 3},  {"a/b/c", '/', 2, true, 1},   {"a/b/c", '/', 0, true, -1},
        {"a/b/c", 'x', 0, false, -1}, {"a/b/c", 'x', -1, true, -1}, {"a/b/c", 'a', 0, true, 0},
    };
    for (const auto& c : narrowCases) {
        const CString s(c.text);
        // The texts are plain ASCII, so byte and character positions agree and one expected index
        // serves both classes.
        const IString ws(c.text);
        const int32_t got = c.reverse ? s.rfind(c.c, c.from) : s.find(c.c, c.from);
        const int32_t gotWide = c.reverse ? ws.rfind(static_cast<wchar_t>(c.c), c.from)
                                          : ws.find(static_cast<wchar_t>(c.c), c.from);
        EXPECT_EQ(got, c.expected) << c.text << " " << c.c << " " << c.from;
        EXPECT_EQ(gotWide, c.expected) << c.text << " " << c.c << " " << c.from;
    }

    // An empty needle is never found here, not even in an empty text, unlike std::wstring::find,
    // which would return 0. Searching abcabc for bc from 2 skips the match at 1 and returns 4.
    struct NeedleCase {
        const wchar_t* text;
        const wchar_t* needle;
        int32_t from;
        int32_t expected;
    } const needleCases[] = {
        {L"abc", L"", 0, -1},     {L"", L"a", 0, -1},       {L"", L"", 0, -1},
        {L"abcabc", L"ca", 0, 2}, {L"abcabc", L"bc", 2, 4}, {L"abcabc", L"bc", 5, -1},
        {L"abc", L"abcd", 0, -1}, {L"abc", L"abc", 0, 0},
    };
    for (const auto& c : needleCases)
        EXPECT_EQ(IString(c.text).find(IString(c.needle), c.from), c.expected) << c.text << " / " << c.needle;
}

TEST(String, EraseAndStrip) {
    // A count of -1 erases up to the end, and a larger count than what is left does the same.
    // Erasing at the length changes nothing, so hello with position 5 stays whole.
    struct Case {
        const char* text;
        int32_t position;
        int32_t count;
        const char* expected;
    } const cases[] = {
        {"hello", 1, 2, "hlo"},   {"hello", 2, -1, "he"}, {"hello", 0, -1, ""},
        {"hello", 5, 3, "hello"}, {"", 0, -1, ""},        {"hello", 3, 100, "hel"},
    };
    for (const auto& c : cases) {
        CString s(c.text);
        s.erase(c.position, c.count);
        EXPECT_EQ(n(s), c.expected) << c.text << " " << c.position << " " << c.count;
        IString ws(c.text);
        // The wide erase returns the string, so its result can be compared directly.
        EXPECT_EQ(w(ws.erase(c.position, c.count)), w(IString(c.expected)));
    }

    // Only separators at the front are removed: a// keeps both of its trailing ones.
    struct StripCase {
        const wchar_t* text;
        const wchar_t* expected;
    } const strips[] = {{L"//a/", L"a/"}, {L"///", L""}, {L"a//", L"a//"}, {L"", L""}};
    for (const auto& c : strips) {
        IString s(c.text);
        EXPECT_EQ(w(s.stripLeading(L'/')), c.expected) << c.text;
    }
}

TEST(String, Compare) {
    struct Case {
        CString a;
        CString b;
        int sign;
    } const cases[] = {
        {"abc", "abc", 0},
        {"ab", "abc", -1},
        {"abd", "abc", 1},
        {"", "a", -1},
        {"\xC3\xBC", "z", 1},  // bytes compare unsigned: 0xC3 after 'z'
        {CString("a\0b", 3), CString("a\0c", 3), -1},
    };
    // The size of a comparison result is not part of the contract, so it is reduced to -1, 0 or 1
    // before checking.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(c.a.compare(c.b)), c.sign) << c.a.c_str() << " " << c.b.c_str();
        EXPECT_EQ(c.a < c.b, c.sign < 0);
        EXPECT_EQ(c.a > c.b, c.sign > 0);
        EXPECT_EQ(c.a == c.b, c.sign == 0);
        EXPECT_EQ(c.a != c.b, c.sign != 0);
    }
    EXPECT_TRUE(CString("abc").equals("abc"));
    // Null counts as empty text: it differs from abc but equals an empty string.
    EXPECT_FALSE(CString("abc").equals(nullptr));
    EXPECT_TRUE(CString().equals(nullptr));

    EXPECT_LT(IString(L"ab").compare(IString(L"abc")), 0);
    EXPECT_GT(IString(L"\x3A9").compare(IString(L"z")), 0);
    EXPECT_TRUE(IString(L"a") < IString(L"b"));
    EXPECT_TRUE(IString(L"a") != IString(L"b"));

    // The literals are split after the hex escapes because a following c or C is itself a hex
    // digit and would be read as part of the escape. The rows also cover letters outside ASCII and
    // a text that is longer than its match.
    struct NoCase {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    } const noCase[] = {
        {L"Abc", L"aBC", 0},
        {L"K\xFC"
         L"che",
         L"K\xDC"
         L"CHE",
         0},
        {L"\x3A9", L"\x3C9", 0},
        {L"abc", L"ABD", -1},
        {L"abcd", L"ABC", 1},
    };
    for (const auto& c : noCase) EXPECT_EQ(sign(IString(c.a).compareNoCase(IString(c.b))), c.sign) << c.a;

    // Both comparisons follow the whole length, embedded zero characters included (issue 43).
    struct WithZeros {
        std::wstring a;
        std::wstring b;
        int sign;
        // Case decides one row: X sorts before x in the plain comparison, but ignoring case the
        // two texts are equal across the zero.
        int signNoCase;
    } const withZeros[] = {
        {std::wstring(L"x\0a", 3), std::wstring(L"x\0b", 3), -1, -1},
        {std::wstring(L"X\0A", 3), std::wstring(L"x\0a", 3), -1, 0},
        {std::wstring(L"x\0", 2), L"x", 1, 1},
    };
    // Appending one character at a time carries the zeros over; constructing from the wide text
    // would stop at the first one.
    auto build = [](const std::wstring& text) {
        IString s;
        for (wchar_t c : text) s += c;
        return s;
    };
    for (const auto& c : withZeros) {
        EXPECT_EQ(sign(build(c.a).compare(build(c.b))), c.sign);
        EXPECT_EQ(sign(build(c.a).compareNoCase(build(c.b))), c.signNoCase);
    }

    EXPECT_EQ(vnString::lowerChar(L'Q'), L'q');
    EXPECT_EQ(vnString::upperChar('q'), 'Q');
    CString upper("abc-\xC3\xBC");
    upper.toUpper();
    EXPECT_EQ(n(upper), "ABC-\xC3\xBC");  // UTF-8 bytes are left alone
}

TEST(String, NarrowFormatting) {
    // The lengths lie around 255 and well beyond it, so both short results and ones that need a
    // larger buffer are covered. Two characters go to the angle brackets, which makes 2 the
    // smallest possible length.
    struct Case {
        int length;
        int32_t expected;
    } const cases[] = {{2, 2}, {254, 254}, {255, 255}, {300, 300}, {1279, 1279}, {5000, 5000}};
    for (const auto& c : cases) {
        // The text comes from a %s argument so that every retry has to read the arguments again.
        std::string const body(static_cast<size_t>(c.length - 2), 'x');
        CString s("old");
        EXPECT_EQ(s.format("<%s%s", body.c_str(), ">"), c.expected) << c.length;
        EXPECT_EQ(n(s), "<" + body + ">");
    }

    CString s("kept");
    EXPECT_EQ(s.format("%d", 42), 2);
    EXPECT_EQ(n(s), "42");
    EXPECT_EQ(s.format("%s", ""), -1);  // empty result: failure, text kept
    EXPECT_EQ(n(s), "42");
    // A null format is a failure like an empty result, and the next check relies on the string
    // still being usable.
    EXPECT_EQ(s.format(nullptr), -1);
    // The count is in bytes: 4 for the number, 1 for the bar, 3 for the K and its neighbour, 1 for
    // the dash and 2 for the last letter make 11.
    EXPECT_EQ(s.format("%.2f|%ls", 1.5, L"K\xFC-\x3A9"), 11);  // "C" numbers, UTF-8 text
    EXPECT_EQ(n(s), "1.50|K\xC3\xBC-\xCE\xA9");
    // A lone surrogate has no UTF-8 form, which is what makes the conversion fail.
    EXPECT_EQ(s.format("%ls", L"bad \xD800"), -1);  // unconvertible: fails at once, text kept
    EXPECT_EQ(n(s), "1.50|K\xC3\xBC-\xCE\xA9");
}

// Calls a formatting primitive with a started argument list.
template <class Ch, class Print>
int32_t throughList(Print print, Ch* buffer, int32_t size, const Ch* format, ...) {
    // A print call uses up the argument list, so each call of this helper starts a list of its
    // own.
    va_list args;
    va_start(args, format);
    // The result is stored first because va_end has to run before the function returns.
    const int32_t result = print(buffer, size, format, args);
    va_end(args);
    return result;
}

TEST(String, FormattingPrimitivesLeaveOneCharacterFree) {
    char buffer[256];
    wchar_t wide[256];
    // The buffer holds 256 characters. A text of 255 would just fit together with its terminator,
    // but one more place must stay free, so 254 is the longest that succeeds and 255 gives -1.
    struct Case {
        int length;
        int32_t expected;
    } const cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, -1}, {300, -1}};
    for (const auto& c : cases) {
        std::string const text(static_cast<size_t>(c.length), 'y');
        EXPECT_EQ(throughList(vn::vsnprintf, buffer, 256, "%s", text.c_str()), c.expected) << c.length;
        EXPECT_EQ(throughList(vn::vswprintf, wide, 256, L"%s", text.c_str()), c.expected) << c.length;
    }
    EXPECT_EQ(throughList(vn::vsnprintf, buffer, 0, "x"), -1);
    // The character type is spelled out because it cannot be deduced from nullptr.
    EXPECT_EQ(throughList<char>(vn::vsnprintf, nullptr, 10, "x"), -1);
}

TEST(String, WideFormatting) {
    struct Case {
        int length;
        int32_t expected;
    } const cases[] = {{2, 2}, {254, 254}, {255, 255}, {300, 300}, {3000, 3000}};
    for (const auto& c : cases) {
        // The body goes in as narrow text through %s and the closing bracket as wide text through
        // %ls, so one call mixes both kinds.
        std::string const body(static_cast<size_t>(c.length - 2), 'z');
        IString s(L"old");
        EXPECT_EQ(s.format("[%s%ls", body.c_str(), L"]"), c.expected) << c.length;
        // Widening character by character is enough here because the body is plain ASCII.
        EXPECT_EQ(w(s), L"[" + std::wstring(body.begin(), body.end()) + L"]");
    }

    IString s(L"kept");
    EXPECT_EQ(s.format("%d", 42), 2);
    EXPECT_EQ(w(s), L"42");
    // As with narrow strings, an empty result counts as a failure and keeps the old text.
    EXPECT_EQ(s.format("%s", ""), -1);
    EXPECT_EQ(w(s), L"42");
    // A narrow %s argument is UTF-8 whatever the process locale is; %S takes wide text.
    EXPECT_EQ(s.format("K\xC3\xBC%s-%S %.1f", "che", L"\x3A9", 2.5), 11);
    EXPECT_EQ(w(s),
              L"K\xFC"
              L"che-\x3A9 2.5");
    // Narrow %s arguments go through the project's UTF-8 decoder: an invalid
    // byte becomes "?" and the rest of the text survives (issue 43).
    struct NarrowArgument {
        const char* format;
        const char* argument;
        const wchar_t* expected;
    } const narrowArguments[] = {
        {"%s", "bad \xFF", L"bad ?"},
        {"cannot open %s",
         "K\xC3\xBC"
         "che\xF4\x90\x80\x80",
         L"cannot open K\xFC"
         L"che????"},
        {"[%5s|%-3s]", "\xC3\xBC", L"[    \xFC|\xFC  ]"},  // widths count characters
        {"%.2s %d%%", "\xC3\xBCxyz", L"\xFCx 7%"},
        {"%S/%s/%c", "\xCE\xA9", L"w/\x3A9/q"},
    };
    for (const auto& c : narrowArguments) {
        IString f;
        // The formats need different argument lists, and a variadic call must match its format, so
        // each shape has its own branch. A new row with other arguments needs a branch too.
        // Converting to std::string compares the text and not the pointers.
        if (std::string(c.format) == "%S/%s/%c")
            f.format(c.format, L"w", c.argument, 'q');
        else if (std::string(c.format) == "%.2s %d%%")
            f.format(c.format, c.argument, 7);
        else if (std::string(c.format) == "[%5s|%-3s]")
            f.format(c.format, c.argument, c.argument);
        else
            f.format(c.format, c.argument);
        EXPECT_EQ(w(f), c.expected) << c.format;
    }

    // The narrow form follows a formatted change.
    IString t(L"before");
    // Reading the narrow text before the change makes the later check meaningful, since a narrow
    // form kept from here would still say before.
    EXPECT_STREQ(t.asCString(), "before");
    t.format("after %d", 7);
    EXPECT_STREQ(t.asCString(), "after 7");
}

TEST(String, Int64TextRoundTrip) {
    // The extremes matter because the magnitude of INT64_MIN is one larger than INT64_MAX, so
    // negating it would overflow.
    struct Case {
        int64_t value;
        const char* text;
    } const cases[] = {
        {0, "0"},
        {-5, "-5"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        // The second argument picks the slot whose buffer receives the text.
        EXPECT_STREQ(vn::printInt64(c.value, 0), c.text);
        EXPECT_EQ(vn::scanInt64(c.text), c.value) << c.text;
    }
    // This value does not fit in a signed 64-bit integer, so it needs the unsigned pair of
    // functions.
    EXPECT_STREQ(vn::printUInt64(UINT64_MAX, 0), "18446744073709551615");
    EXPECT_EQ(vn::scanUInt64("18446744073709551615"), UINT64_MAX);

    // Scanning skips leading blanks, accepts a sign and stops at the first character that is not a
    // digit: -12 3 gives -12. Without digits, or with null, the result is 0, so a caller cannot
    // tell failure from a real zero.
    struct ScanCase {
        const char* text;
        int64_t expected;
    } const scans[] = {{"x", 0}, {"", 0}, {nullptr, 0}, {"  42abc", 42}, {"+7", 7}, {"-12 3", -12}};
    for (const auto& c : scans) EXPECT_EQ(vn::scanInt64(c.text), c.expected) << (c.text ? c.text : "null");
    EXPECT_EQ(vn::scanUInt64("x"), 0u);

    // Slots are separate buffers; the signed and unsigned sets are separate too.
    const char* a = vn::printInt64(1, 0);
    const char* b = vn::printInt64(2, 1);
    const char* u = vn::printUInt64(3, 0);
    // The checks wait until all three calls are done; with a shared buffer the later calls would
    // have overwritten the earlier texts.
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    EXPECT_STREQ(u, "3");
}

}  // namespace
}  // namespace string_test
