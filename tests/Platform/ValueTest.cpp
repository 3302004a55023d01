/*
 * Checks that a Value repairs text into valid UTF-8 and that reading it as another kind, or past
 * its contents, gives a default instead of failing.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/vnPlatformValue.h"

using vnPlatform::Value;

TEST(PlatformValue, TextsAreKeptAsValidUTF8) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* why;
        std::string in;
        std::string out;
    } cases[] = {
        {"ascii", "plain", "plain"},
        {"two and three bytes", "\xC3\xA9 \xE2\x98\x83", "\xC3\xA9 \xE2\x98\x83"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"latin-1 byte", "caf\xE9!", "caf" + fffd + "!"},
        {"stray continuation",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"cut at the end", "x\xE2\x98", "x" + fffd},
        {"cut before ascii", "\xE2\x98z", fffd + "z"},
        {"overlong", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // A sequence cut short becomes one replacement character, as in E2 98 before z. Where the
    // second byte cannot follow the first, each byte is replaced: ED A0 80 gives three. The
    // constructor must repair exactly as validUTF8 does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(vnPlatform::validUTF8(c.in), c.out);
        EXPECT_EQ(Value(c.in).string(), c.out);
    }
}

TEST(PlatformValue, KindsReadAsTheirOwnAndDefaultsOtherwise) {
    Value dictionary;
    dictionary.dictionary()["n"] = 2.5;
    // A string literal also converts to bool as a pointer, so the middle element is checked below
    // to have stayed text.
    dictionary.dictionary()["list"] = Value::Array{true, "\xE2\x98\x83", nullptr};
    dictionary.dictionary()["inner"] = Value::Dictionary{{"k", Value(1)}};

    EXPECT_EQ(dictionary.kind(), Value::kDictionary);
    EXPECT_EQ(dictionary["n"].number(), 2.5);
    EXPECT_TRUE(dictionary["list"][0].boolean());
    EXPECT_EQ(dictionary["list"][1].string(), "\xE2\x98\x83");
    EXPECT_TRUE(dictionary["list"][2].isNull());
    EXPECT_TRUE(dictionary["list"][9].isNull());
    // Integers and doubles are one number kind, so 1 equals 1.0, while true stays distinct from
    // 1.0.
    EXPECT_EQ(dictionary["inner"]["k"], Value(1.0));
    EXPECT_TRUE(dictionary["missing"].isNull());
    // Another kind reads as its default.
    EXPECT_EQ(dictionary["n"].string(), "");
    EXPECT_FALSE(dictionary["n"].boolean());
    EXPECT_EQ(dictionary["list"].number(), 0.0);
    EXPECT_TRUE(Value("x").array().empty());
    EXPECT_NE(Value(true), Value(1.0));
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)), Value(""));
}
