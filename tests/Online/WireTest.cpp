/*
 * Pins the marketplace wire helpers with tables of inputs and expected results: HTTP status to
 * code and log text, percent-encoding, id and host checks, and the GMT time stamp. The table tests
 * stream the input into the failure message, so a broken row names itself. The tests share no
 * state and may run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Online/vnMarketplaceWire.h"

using namespace vnOnline;

TEST(MarketplaceWire, StatusesMapToCodesAndLogTexts) {
    struct Case {
        int status, code;
        const char* text;
    };
    // 418 and 503 have no mapping of their own, so a 4xx and a 5xx both fall back to code 0 and
    // the generic text: the match is by exact status, not by class.
    const Case cases[] = {
        {400, 3, "Error with method usage"},
        {401, 1, "User authorization error"},
        {404, 4, "Page not found"},
        {500, 5, "System error (contact Marketplace support for these issues)"},
        {418, 0, "HTTP error"},
        {503, 0, "HTTP error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vnMarketplaceCodeForHttpError(c.status), c.code) << c.status;
        EXPECT_EQ(vnMarketplaceMessageForHttpError(c.status), c.text) << c.status;
    }
}

TEST(MarketplaceWire, QueryValuesKeepOnlyUnreservedCharacters) {
    struct Case {
        std::string text, escaped;
    };
    // Escapes are per byte, not per character: the accented letter is two bytes in UTF-8 and gives
    // %C3%A9. A space becomes %20, never a plus sign.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"!*'\"();:@&=+$,/?%#[] ", "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20"},
        {"{\"title\":\"x\"}", "%7B%22title%22%3A%22x%22%7D"},
        {"caf\u00e9", "caf%C3%A9"},
        {"a\nb<>|\\^`", "a%0Ab%3C%3E%7C%5C%5E%60"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(vnMarketplaceURLEncodeJSON(c.text), c.escaped) << c.text;
}

TEST(MarketplaceWire, IdsAreDigitsOrCommaSeparatedDigits) {
    struct Case {
        const char* text;
        bool single, list;
    };
    // A single id also passes as a list of one, while an empty item anywhere in a list fails it.
    const Case cases[] = {
        {"12345", true, true},   {"1,22,333", false, true}, {"", false, false},   {"12a", false, false},
        {"1,,2", false, false},  {",1", false, false},      {"1,", false, false}, {"1 2", false, false},
        {"1&x=2", false, false}, {"-1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vnMarketplaceIsId(c.text), c.single) << c.text;
        EXPECT_EQ(vnMarketplaceIsId(c.text, true), c.list) << c.text;
    }
}

TEST(MarketplaceWire, OnlyABareHostAndPortIsAcceptedFromAReply) {
    struct Case {
        const char* text;
        bool bare;
    };
    // Ports run from 1 to 65535, so 0 and 65536 sit just outside the range.
    const Case cases[] = {
        {"upload.example.com", true},
        {"127.0.0.1:8080", true},
        {"up-1.example", true},
        {"evil.example/x@y", false},
        {"user@evil.example", false},
        {"evil.example?x", false},
        {"evil.example#x", false},
        {"evil .example", false},
        {"", false},
        {"host:", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:80:81", false},
        {"http://host", false},
        {"host\n", false},
        {".example", false},
    };
    for (const Case& c : cases) EXPECT_EQ(vnMarketplaceIsBareHost(c.text), c.bare) << c.text;
}

TEST(MarketplaceWire, TheTimeStampIsInGMT) {
    EXPECT_EQ(vnMarketplaceTimeStamp(0), "1970-01-01 00:00:00");
    // 1700000000 is 19675 whole days plus 80000 seconds, which is 22:13:20; a conversion to local
    // time would fail on a machine set to another zone.
    EXPECT_EQ(vnMarketplaceTimeStamp(1700000000), "2023-11-14 22:13:20");
}
