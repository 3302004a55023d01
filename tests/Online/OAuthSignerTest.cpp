/*
 * Checks an OAuth 1.0 signer against published RFC values and against properties of its own
 * output. Signers with a fixed clock and nonce give repeatable headers, which headerParameters
 * splits back into decoded pairs for comparison. Base string, base address, percent-encoding and
 * HMAC also have tests of their own, which helps to locate the step at fault when a full signature
 * is wrong.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Online/vnOnlineOAuth.h"

using namespace vnOnline;

namespace {

// The header's parameters, decoded, by name.
std::map<std::string, std::string> headerParameters(const std::string& header) {
    // Rewrites the header as form text and lets decodeForm undo the percent-encoding:
    // realm="Photos", oauth_nonce="n" becomes realm=Photos&oauth_nonce=n. If a name appears twice,
    // the map keeps the last value.
    std::map<std::string, std::string> found;
    EXPECT_EQ(header.rfind("OAuth ", 0), 0u) << header;
    for (const auto& [name, value] : vnOnlineOAuthSigner::decodeForm([&] {
             // name="value", name="value" -> name=value&name=value
             std::string form;
             // Starts at 6, the length of "OAuth ".
             for (size_t i = 6; i < header.size(); ++i) {
                 if (header[i] == '"') continue;
                 // Only a comma followed by a space separates pairs, and the extra increment skips
                 // that space. A value holding this sequence or a raw quote would be misread.
                 if (header[i] == ',' && i + 1 < header.size() && header[i + 1] == ' ') {
                     form += '&';
                     ++i;
                 } else {
                     form += header[i];
                 }
             }
             return form;
         }()))
        found[name] = value;
    return found;
}

// Builds a signer whose output depends only on its arguments and the request, since time and nonce
// are part of what gets signed.
vnOnlineOAuthSigner fixed(const std::string& token, const std::string& tokenSecret, long long time,
                          const std::string& nonce) {
    vnOnlineOAuthSigner signer("dpf43f3p2l4k3l03", "kd24iq12o263ja94");
    signer.setToken(token, tokenSecret);
    signer.setRealm("Photos");
    signer.setClock([time] { return time; });
    // Captured by value, because the returned signer outlives the reference parameter.
    signer.setNonce([nonce] { return nonce; });
    return signer;
}

// The three requests of the photo printing example in RFC 5849 (section
// 1.2), each with the signature the RFC publishes.
TEST(OAuthSigner, ReproducesTheRfcWorkedExample) {
    struct Case {
        const char* step;
        const char* method;
        const char* url;
        const char* token;
        const char* tokenSecret;
        long long time;
        const char* nonce;
        vnOnlineOAuthSigner::Parameters extra;
        const char* signature;
    };
    // The first case has no token yet, so its key is built without a token secret. The last
    // carries its parameters in the URL's query, which must be signed too.
    const Case cases[] = {
        {"temporary credentials",
         "POST",
         "https://photos.example.net/initiate",
         "",
         "",
         137131200,
         "wIjqoS",
         {{"oauth_callback", "http://printer.example.com/ready"}},
         "74KNZJeDHnMBp0EMJ9ZHt/XKycU="},
        {"token credentials",
         "POST",
         "https://photos.example.net/token",
         "hh5s93j4hdidpola",
         "hdhd0244k9j7ao03",
         137131201,
         "walatlh",
         {{"oauth_verifier", "hfdp7dh39dks9884"}},
         "gKgrFCywp7rO0OXSjdot/IHF7IU="},
        {"protected resource",
         "GET",
         "http://photos.example.net/photos?file=vacation.jpg&size=original",
         "nnch734d00sl2jdk",
         "pfkkdhi9sl3r4s00",
         137131202,
         "chapoH",
         {},
         "MdpQcU8iPSUjWoN/UDMsK2sui9I="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const vnOnlineOAuthSigner signer = fixed(c.token, c.tokenSecret, c.time, c.nonce);
        const std::string header = signer.authorization(c.method, c.url, {}, c.extra);
        auto parameters = headerParameters(header);
        EXPECT_EQ(parameters["oauth_signature"], c.signature);
        EXPECT_EQ(parameters["realm"], "Photos");
        EXPECT_EQ(parameters["oauth_consumer_key"], "dpf43f3p2l4k3l03");
        EXPECT_EQ(parameters["oauth_signature_method"], "HMAC-SHA1");
        EXPECT_EQ(parameters["oauth_timestamp"], std::to_string(c.time));
        EXPECT_EQ(parameters["oauth_nonce"], c.nonce);
        // Uses count because operator[] would insert the missing name. A signer without a token
        // must leave oauth_token out rather than send it empty.
        EXPECT_EQ(parameters.count("oauth_token"), std::string(c.token).empty() ? 0u : 1u);
        for (const auto& [name, value] : c.extra) EXPECT_EQ(parameters[name], value);
        // The signature travels percent-encoded, as the RFC shows it.
        const std::string sent = vnOnlineOAuthSigner::encode(c.signature);
        EXPECT_NE(header.find("oauth_signature=\"" + sent + "\""), std::string::npos) << header;
        // Secrets key the signature and go nowhere else.
        EXPECT_EQ(header.find("kd24iq12o263ja94"), std::string::npos);
        // find reports an empty text at position 0, so a case without a token secret would fail
        // this check.
        if (*c.tokenSecret) {
            EXPECT_EQ(header.find(c.tokenSecret), std::string::npos);
        }
    }
    // The first request's header as the RFC prints it, parameter for parameter.
    EXPECT_EQ(fixed("", "", 137131200, "wIjqoS")
                  .authorization("POST", "https://photos.example.net/initiate", {},
                                 {{"oauth_callback", "http://printer.example.com/ready"}}),
              "OAuth realm=\"Photos\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", "
              "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"137131200\", oauth_nonce=\"wIjqoS\", "
              "oauth_callback=\"http%3A%2F%2Fprinter.example.com%2Fready\", "
              "oauth_signature=\"74KNZJeDHnMBp0EMJ9ZHt%2FXKycU%3D\"");
}

// Section 3.4.1.1: the query's doubly encoded and empty values, a repeated
// name, and a form body's "+" all normalise as the RFC's base string shows.
TEST(OAuthSigner, BuildsTheRfcSignatureBaseString) {
    // realm and oauth_signature are passed in on purpose: neither may appear in the expected base
    // string.
    const vnOnlineOAuthSigner::Parameters protocol{
        {"realm", "Example"},
        {"oauth_consumer_key", "9djdj82h48djs9d2"},
        {"oauth_token", "kkg2d1bg8f75shh5"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "137131201"},
        {"oauth_nonce", "7d8f3e4a"},
        {"oauth_signature", "bYT5CMsGcbgUdFHObYMEfcx6bsw="},
    };
    // Values are decoded, encoded once for sorting and again as part of the whole string: 2+q
    // becomes "2 q", then 2%20q, then 2%2520q. Sorting works on the encoded names, so c%40
    // precedes c2 because '%' sorts below '2'; the decoded '@' would sort after it. The bare c2
    // counts as a name with an empty value.
    EXPECT_EQ(
        vnOnlineOAuthSigner::baseString("POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b",
                                        vnOnlineOAuthSigner::decodeForm("c2&a3=2+q"), protocol),
        "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q"
        "%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_"
        "key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_m"
        "ethod%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk"
        "9d7dh3k39sjv7");
}

TEST(OAuthSigner, NormalisesTheBaseAddress) {
    // Scheme and host become lower case while the path keeps its case and escapes. Ports 80 for
    // http and 443 for https are dropped, others stay. User info, query and fragment go, and an
    // empty path becomes "/". The bracketed IPv6 host shows that colons inside it must not be
    // taken for the port.
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://EXAMPLE.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X"},
        {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
        {"https://Example.com:443", "https://example.com/"},
        {"http://127.0.0.1:4711/services/rest/?method=x#top", "http://127.0.0.1:4711/services/rest/"},
        {"http://user:pw@[::1]:8080/a", "http://[::1]:8080/a"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(vnOnlineOAuthSigner::baseAddress(url), expected) << url;
}

TEST(OAuthSigner, EncodesAsRfc3986) {
    // Unreserved characters pass through and every other byte becomes % with two upper-case hex
    // digits. A space is %20, never "+", and a two-byte UTF-8 character gives two escapes.
    const std::pair<const char*, const char*> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b+c", "a%20b%2Bc"},
        {"=&%/?:", "%3D%26%25%2F%3F%3A"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(vnOnlineOAuthSigner::encode(text), expected) << text;
}

// Tests the digest apart from any request; its 20 bytes give 28 Base64 characters, the last one
// padding.
TEST(OAuthSigner, ComputesHmacSha1) {
    // RFC 2202 test case 2.
    EXPECT_EQ(vnOnlineOAuthSigner::hmacSha1Base64("Jefe", "what do ya want for nothing?"),
              "7/zfauXrL6LSdBbV8YTfnCWafHk=");
}

// Starts with the signer's own nonce source, then fixes nonce and clock so that only the body
// varies.
TEST(OAuthSigner, SignsFormBodiesAndTakesAFreshNonceEachTime) {
    vnOnlineOAuthSigner signer("key", "secret");
    signer.setToken("token", "token secret");
    const auto first = headerParameters(signer.authorization("POST", "http://h/x", {{"a", "1"}}));
    const auto second = headerParameters(signer.authorization("POST", "http://h/x", {{"a", "1"}}));
    EXPECT_NE(first.at("oauth_nonce"), second.at("oauth_nonce"));
    // The nonce is itself signed, so the signatures differ even when both calls fall in the same
    // second.
    EXPECT_NE(first.at("oauth_signature"), second.at("oauth_signature"));
    EXPECT_EQ(first.count("realm"), 0u);
    // The body's pairs are signed: another body gives another signature.
    signer.setNonce([] { return "n"; });
    // With time and nonce fixed, a=1 against a=2 is the only difference left between the two
    // headers' inputs.
    signer.setClock([] { return 1; });
    EXPECT_NE(signer.authorization("POST", "http://h/x", {{"a", "1"}}),
              signer.authorization("POST", "http://h/x", {{"a", "2"}}));
}

}  // namespace
