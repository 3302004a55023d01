// The one model of a share service's answer (issue 191): the cleaner every
// service text goes through, and the shapes answers are judged by.

#include <gtest/gtest.h>

#include <string>

#include "Online/vnOnlineAnswer.h"
#include "Online/vnShareAnswers.h"
#include "Platform/vnPlatformValue.h"

namespace online_answer_test {
namespace {

using namespace vnOnline;

TEST(OnlineAnswer, ServiceTextKeepsToOneLineAndIsCutWithTheCountLeftOut) {
    const struct {
        std::string text;
        std::size_t most;
        std::string cleaned;
    } cases[] = {
        {"Ada Lovelace", 300, "Ada Lovelace"},
        {"refused\nlumetra: Facebook: 1 image was exported", 300,
         "refused\\x0alumetra: Facebook: 1 image was exported"},
        {"a\tb\rc\x1b[2K\x07\x7f", 300, "a\\x09b\\x0dc\\x1b[2K\\x07\\x7f"},
        {"Zo\xc3\xab \xc2\x9b \xff", 300, "Zo\xc3\xab \\xc2\\x9b \\xff"},
        {std::string(7 << 20, 'e'), 300,
         std::string(300, 'e') + "… (" + std::to_string((7 << 20) - 300) + " more bytes)"},
        // Never cut inside an escape or a character.
        {"abc\n", 5, "abc… (1 more bytes)"},
        {"ab\xc3\xab", 3, "ab… (2 more bytes)"},
        // Format characters and separators, escaped byte by byte as the C1
        // controls are: a right-to-left override, a line and a paragraph
        // separator, an isolate, zero-width characters, the byte order mark,
        // the soft hyphen, the Arabic letter mark, a tag. Letters, marks,
        // blanks and the ellipsis pass.
        {"Ada\u202eecalevoL", 300, "Ada\\xe2\\x80\\xaeecalevoL"},
        {"a\u2028lumetra: x\u2029", 300, "a\\xe2\\x80\\xa8lumetra: x\\xe2\\x80\\xa9"},
        {"\u2067\u200b\u200d\ufeff\u00ad\u061c\U000e0041", 300,
         "\\xe2\\x81\\xa7\\xe2\\x80\\x8b\\xe2\\x80\\x8d\\xef\\xbb\\xbf\\xc2\\xad\\xd8\\x9c"
         "\\xf3\\xa0\\x81\\x81"},
        {"Zoë e\u0301 \u00a0\u3000 \u2026 \u05d0", 300, "Zoë e\u0301 \u00a0\u3000 \u2026 \u05d0"},
        // An escaped character counts as long as its escape.
        {"ab\u202e", 13, "ab… (3 more bytes)"},
        {"ab\u202e", 14, "ab\\xe2\\x80\\xae"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vnOnlineCleanText(c.text, c.most), c.cleaned) << c.cleaned.substr(0, 40);
}

// A name of format characters alone shows nothing, and one of characters
// drawn blank shows blanks: neither is text. Each of those characters
// beside a letter leaves it text.
TEST(OnlineAnswer, FormatCharactersOrBlanksAloneAreNoText) {
    EXPECT_TRUE(vnOnlineHasText("Ada"));
    EXPECT_TRUE(vnOnlineHasText("\u200bZo\u00eb"));
    EXPECT_TRUE(vnOnlineHasText("\u05d0"));
    EXPECT_TRUE(vnOnlineHasText("\u2801"));
    EXPECT_TRUE(vnOnlineHasText("\u3163"));
    for (const char* none :
         {"", " \t\n", "\u200b\u200c\u2060", "\u202e\u2028\u2029", "\ufeff\u00ad", "\xc2\x85", "\xff"})
        EXPECT_FALSE(vnOnlineHasText(none)) << none;
    // Every space (Zs), the Hangul fillers, the blank braille pattern, and
    // the other characters drawn as nothing: the combining grapheme joiner,
    // the Khmer inherent vowels, the Mongolian and other variation
    // selectors.
    const char32_t blanks[] = {0x20,   0xa0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,  0x2004,
                               0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x202f,  0x205f,
                               0x3000, 0x115f, 0x1160, 0x3164, 0xffa0, 0x2800, 0x34f,   0x17b4,
                               0x17b5, 0x180b, 0x180f, 0xfe00, 0xfe0f, 0xfff0, 0xe0100, 0xe01ef};
    const auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) return std::string(1, char(c));
        if (c < 0x800) return out + char(0xc0 | (c >> 6)) + char(0x80 | (c & 0x3f));
        if (c < 0x10000)
            return out + char(0xe0 | (c >> 12)) + char(0x80 | ((c >> 6) & 0x3f)) + char(0x80 | (c & 0x3f));
        return out + char(0xf0 | (c >> 18)) + char(0x80 | ((c >> 12) & 0x3f)) +
               char(0x80 | ((c >> 6) & 0x3f)) + char(0x80 | (c & 0x3f));
    };
    std::string all;
    for (const char32_t c : blanks) {
        const std::string blank = utf8(c);
        EXPECT_FALSE(vnOnlineHasText(blank + blank)) << std::hex << unsigned(c);
        EXPECT_TRUE(vnOnlineHasText(blank + "A" + blank)) << std::hex << unsigned(c);
        // Shown as they are: a name with one in it keeps it.
        EXPECT_EQ(vnOnlineCleanText("A" + blank), "A" + blank) << std::hex << unsigned(c);
        all += blank;
    }
    EXPECT_FALSE(vnOnlineHasText(all + "\u200b\u202e"));
}

// A page the site answers with an HTTP failure is told with the page's
// address (never its query, which may carry a session) and its title.
TEST(OnlineAnswer, APageAnsweredWithAFailureIsToldWithoutItsQuery) {
    EXPECT_EQ(
        vnOnlinePageFault("http://h:1/TokenAPI/login.cfm?afc=K&Session=S", 500, "Internal Server Error"),
        "the page http://h:1/TokenAPI/login.cfm answered HTTP 500: Internal Server Error");
    EXPECT_EQ(vnOnlinePageFault("http://h:1/a#Session=S", 404, ""),
              "the page http://h:1/a answered HTTP 404");
    EXPECT_EQ(vnOnlinePageFault("http://h:1/a", 403, "No\nentry"),
              "the page http://h:1/a answered HTTP 403: No\\x0aentry");
    for (const int status : {0, 200, 204, 302, 399})
        EXPECT_EQ(vnOnlinePageFault("http://h:1/a", status, "T"), "");
}

TEST(OnlineAnswer, AnAnswerIsTakenOnlyWholeAndAFailureNamesTheHost) {
    const std::string at = "http://127.0.0.1:9/me";
    const struct {
        const vnOnlineShape* shape;
        int status;
        std::string body;
        std::string fault;
    } cases[] = {
        {&vnShareAnswers::kFacebookUser, 200, R"({"name": "Ada"})", ""},
        {&vnShareAnswers::kFacebookUser, 200, R"({"name": ""})",
         "the answer from 127.0.0.1:9 is not what was asked for: not text at name"},
        {&vnShareAnswers::kFacebookUser, 200, R"("Ada")",
         "the answer from 127.0.0.1:9 is not what was asked for: not a JSON object"},
        {&vnShareAnswers::kFacebookUser, 200, "", "the answer from 127.0.0.1:9 is no JSON"},
        {&vnShareAnswers::kFacebookUser, 200, R"({"name": "Ada", "error_code": 1, "error_msg": "no"})",
         "127.0.0.1:9 refused the request: no"},
        {&vnShareAnswers::kFacebookUser, 301, "",
         "127.0.0.1:9 answered HTTP 301, a redirect, which is not followed"},
        {&vnShareAnswers::kFacebookUser, 500, R"({"error_msg": "down\nfor now"})",
         "127.0.0.1:9 answered HTTP 500: down\\x0afor now"},
        {&vnShareAnswers::kFacebookAlbums, 200, R"([{"name": "A", "aid": 104}])", ""},
        {&vnShareAnswers::kFacebookAlbums, 200, R"([{"name": "A", "aid": 1.5}])",
         "the answer from 127.0.0.1:9 is not what was asked for: not id at [].aid"},
        {&vnShareAnswers::kFacebookAlbums, 200, R"({"name": "A"})",
         "the answer from 127.0.0.1:9 is not what was asked for: not a JSON list"},
        {&vnShareAnswers::kYouTubeUpload, 201, R"({"entry": {"id": "V1"}})", ""},
        {&vnShareAnswers::kYouTubeUpload, 201, R"({"entry": ["V1"]})",
         "the answer from 127.0.0.1:9 is not what was asked for: no id at entry.id"},
        {&vnShareAnswers::kYouTubeUpload, 201, std::string(65, '[') + std::string(65, ']'),
         "the answer from 127.0.0.1:9 is nested deeper than 64 levels"},
        // The marketplace writes a name of digits as a number; a request
        // that only says "done" takes any success, and only a success.
        {&vnShareAnswers::kMarketplaceMember, 200, R"({"MEMBERNAME": 1815})", ""},
        {&vnShareAnswers::kMarketplaceMember, 200, R"({"MEMBERNAME": "\u0007\r"})",
         "the answer from 127.0.0.1:9 is not what was asked for: not name at MEMBERNAME"},
        {&vnShareAnswers::kMarketplaceDone, 200, "\x9c not read", ""},
        {&vnShareAnswers::kMarketplaceDone, 307, "",
         "127.0.0.1:9 answered HTTP 307, a redirect, which is not followed"},
        {&vnShareAnswers::kMarketplaceReply, 200, "[7]", ""},
        {&vnShareAnswers::kMarketplaceReply, 200, "7",
         "the answer from 127.0.0.1:9 is not what was asked for: not a JSON object or list"},
        {&vnShareAnswers::kMarketplaceProject, 200, R"({"LUMETRAIT_CREATEPROJECT_REPLY": {"PROJECT": {}}})",
         "the answer from 127.0.0.1:9 is not what was asked for: no id at "
         "LUMETRAIT_CREATEPROJECT_REPLY.PROJECT.PROJECT_ID"},
    };
    for (const auto& c : cases) {
        vnPlatform::Value value;
        EXPECT_EQ(vnOnlineJudgeAnswer(at, c.status, c.body, *c.shape, value, "error_msg", "error_code"),
                  c.fault)
            << c.body;
        EXPECT_TRUE(c.fault.empty() || value.isNull()) << c.body;
    }
}

}  // namespace
}  // namespace online_answer_test
