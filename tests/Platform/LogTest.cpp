// What the log writes of outside text: control characters and bytes that
// are no UTF-8 escaped, so none reaches a terminal to act on it; text,
// line feeds and tabs as they are.

#include <gtest/gtest.h>

#include <string>

#include "Platform/vnPlatformLog.h"

using vnPlatform::Log;

namespace {

TEST(Log, PrintableEscapesControlsAndBytesThatAreNoUTF8) {
    const struct {
        std::string text, printed;
    } cases[] = {
        {"plain\ttext\non two lines", "plain\ttext\non two lines"},
        {"\x1b]0;owned\x07\x1b[31mred\r\x7f", "\\x1b]0;owned\\x07\\x1b[31mred\\x0d\\x7f"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        // é, €, a non-breaking space and a four-byte character are text.
        {"caf\xc3\xa9 \xe2\x82\xac\xc2\xa0\xf0\x9f\x99\x82",
         "caf\xc3\xa9 \xe2\x82\xac\xc2\xa0\xf0\x9f\x99\x82"},
        // The C1 controls: U+0085 and U+009B.
        {"\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},
        // An overlong slash, a surrogate, a code point past U+10FFFF, a
        // stray continuation byte and a sequence cut short.
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a\x80z", "a\\x80z"},
        {"\xe2\x82", "\\xe2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::printable(c.text), c.printed) << c.printed;
}

}  // namespace
