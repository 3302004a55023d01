/*
 * Tests how an error carries its code and optional message. Construction is checked over narrow
 * and wide formats, direct arguments and started argument lists, then copies, assignments and a
 * move are checked for messages that do not depend on their source. The last test walks the table
 * of file error codes and the values just outside it. The helpers turn a message into a plain wide
 * string, so one comparison covers both text and absence.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "Base/vnError.h"

using vnUtil::Error;

namespace {

std::wstring message(const Error& e) {
    return e.message ? std::wstring(e.message->c_str(), static_cast<size_t>(e.message->length())) : L"<none>";
}

// Where va_list is an array type, as on 64-bit x86 Linux, a parameter of that type is really a
// pointer, while a local one is still an array. Passing the list through here tests that the
// constructor taking a list is chosen for both.
Error fromList(int32_t code, const char* format, va_list args) { return Error(code, format, args); }

// Builds the error from a started argument list: a local one, or one handed on as a parameter.
Error fromArgs(bool handOn, int32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Only one branch runs, so the list is read once, and before va_end.
    Error e = handOn ? fromList(code, format, args) : Error(code, format, args);
    va_end(args);
    return e;
}

}  // namespace

TEST(Error, Construction) {
    std::string const longText(300, 'm');
    // Empty and null formats give no message, but "%s" with an empty string gives one of length
    // zero. Narrow text is read as UTF-8: C3 BC becomes the single character FC, while F4 90 80 80
    // lies beyond the Unicode range and turns into four question marks, one per byte. The literals
    // are split after BC and FC because the following "c" would otherwise be read as another hex
    // digit.
    struct Case {
        const char* label;
        Error error;
        int32_t code;
        std::wstring text;
    } const cases[] = {
        {"default", Error(), 0, L"<none>"},
        {"code only", Error(7), 7, L"<none>"},
        {"empty format", fromArgs(false, 2, ""), 2, L"<none>"},
        {"null format", Error(2, static_cast<const char*>(nullptr)), 2, L"<none>"},
        {"empty result", Error(3, "%s", ""), 3, L""},
        {"invalid narrow argument (issue 43)",
         Error(7, "cannot open %s",
               "K\xC3\xBC"
               "che\xF4\x90\x80\x80"),
         7,
         L"cannot open K\xFC"
         L"che????"},
        {"narrow argument",
         Error(4, "cannot open %s (%d)",
               "K\xC3\xBC"
               "che.plyx",
               2),
         4,
         L"cannot open K\xFC"
         L"che.plyx (2)"},
        {"wide argument", Error(-1, "%S", L"\x3A9"), -1, L"\x3A9"},
        {"long message", Error(5, "%s!", longText.c_str()), 5, std::wstring(300, L'm') + L"!"},
        {"wide format", Error(6, L"%ls=%d", L"\x3A9", 9), 6, L"\x3A9=9"},
        {"empty wide format", Error(6, L""), 6, L"<none>"},
        {"argument list", fromArgs(false, 8, "%d-%s", 1, "x"), 8, L"1-x"},
        {"argument list handed on", fromArgs(true, 8, "%s-%d", "K\xC3\xBC", 2), 8, L"K\xFC-2"},
        // A literal 0 or null is an argument of the variadic form, never an argument list.
        {"zero argument", Error(9, "%d", 0), 9, L"0"},
        {"NULL argument", Error(9, "%ld", NULL), 9, L"0"},
        {"nullptr argument", Error(9, "%p", nullptr), 9, L"(nil)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code, c.code) << c.label;
        EXPECT_EQ(message(c.error), c.text) << c.label;
    }
}

TEST(Error, CopiesOwnTheirMessage) {
    auto* source = new Error(4, "disk %s", "full");
    Error copy(*source);
    // The source goes before the copy is read, so a shared message would show up as a use after
    // free.
    delete source;
    EXPECT_EQ(copy.code, 4);
    EXPECT_EQ(message(copy), L"disk full");

    Error target(1, "old");
    const Error withoutMessage(2);
    // Assigning an error without a message must also drop the old text, not just change the code.
    target = withoutMessage;
    EXPECT_EQ(target.code, 2);
    EXPECT_FALSE(target.message);

    target = copy;
    // Changes the copy after the assignment; target must keep its own text.
    copy.message->format("changed");
    EXPECT_EQ(message(target), L"disk full");

    Error& self = target;
    // Assignment to itself must not free the message before copying it.
    target = self;
    EXPECT_EQ(message(target), L"disk full");

    // Only the new object is read from here on; nothing is assumed about target.
    Error moved(std::move(target));
    EXPECT_EQ(message(moved), L"disk full");
}

TEST(Error, FileErrorMessages) {
    const char* const expected[] = {
        "",
        "Not Implemented",
        "File Exists",
        "End Of File",
        "An I/O problem has occurred",
        "No write permission",
        "No read permission",
        "No Overwrite permission",
        "File is not open",
        "File is open",
        "Resource is not a directory",
        "Resource is not a file",
        "The path is too long",
        "The directory is not empty",
        "ErrSyscall",
        "The URL is invalid",
        "Permission Denied",
        "Authentication Failed",
        "File does not exist",
        "Cannot become the parent of a root directory",
    };
    // The position in the list is the code, so a code added to the table without its text here
    // stops the build.
    static_assert(std::size(expected) == vnOS::kFileErrorCount);
    for (int32_t code = 0; code < vnOS::kFileErrorCount; ++code) {
        const Error e = vnOS::fileError(code);
        EXPECT_EQ(e.code, code);
        if (code == vnOS::ErrNone) {
            EXPECT_FALSE(e.message);
        } else {
            // ASSERT leaves the test here, so the next line never follows a null message.
            ASSERT_TRUE(e.message) << code;
            EXPECT_STREQ(e.message->asCString(), expected[code]) << code;
        }
    }
    EXPECT_EQ(vnOS::fileError(vnOS::ErrEndOfFile).code, 3);
    EXPECT_EQ(message(vnOS::fileError(vnOS::ErrEndOfFile)), L"End Of File");
    EXPECT_EQ(vnOS::ErrRootParent, 19);

    // Codes outside the table keep their code and carry no message.
    for (int32_t code : {-1, 20, 1000}) {
        // -1 and 20 are the nearest codes on either side of the valid range 0 to 19.
        const Error e = vnOS::fileError(code);
        EXPECT_EQ(e.code, code);
        EXPECT_FALSE(e.message);
    }
}
