/*
 * Turns a request's method, address and parameters into a signed OAuth Authorization header.
 * authorization formats what sign returns; sign gathers the protocol parameters, has baseString
 * merge them with the query and form pairs, and runs HMAC-SHA1 over the result under both secrets.
 * The service rebuilds the same base string from the request it receives, so a difference of one
 * byte in encoding, order or address makes the signature fail.
 */
#include "Online/vnOnlineOAuth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "Online/vnOnlineHttp.h"

namespace vnOnline {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which plain
// char can hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value 0-15, or -1 for anything else, which formDecode uses to recognise a broken escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "a%2Bb+c" becomes "a+b c". A '%' without two hex digits after it is kept as it stands, so "100%"
// comes through unchanged.
std::string formDecode(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
            out += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() && hexDigit(raw[i + 1]) >= 0 &&
                   hexDigit(raw[i + 2]) >= 0) {
            out += char(hexDigit(raw[i + 1]) * 16 + hexDigit(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

}  // namespace

vnOnlineOAuthSigner::vnOnlineOAuthSigner(std::string consumerKey, std::string consumerSecret)
    : mConsumerKey(std::move(consumerKey)), mConsumerSecret(std::move(consumerSecret)) {}

void vnOnlineOAuthSigner::setToken(std::string token, std::string tokenSecret) {
    mToken = std::move(token);
    mTokenSecret = std::move(tokenSecret);
}

std::string vnOnlineOAuthSigner::encode(const std::string& text) { return vnOnlinePercentEncode(text); }

// Pairs are split before they are decoded, so an encoded & or = inside a value does not cut it.
// Empty pairs are skipped: "a=1&&b" gives a with "1" and b with "".
vnOnlineOAuthSigner::Parameters vnOnlineOAuthSigner::decodeForm(const std::string& text) {
    Parameters pairs;
    size_t at = 0;
    while (at < text.size()) {
        // Without a further '&' the end of the text is used; at then lands one past it and the
        // loop ends.
        const size_t amp = std::min(text.find('&', at), text.size());
        const std::string pair = text.substr(at, amp - at);
        at = amp + 1;
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        // Only the first '=' separates, so "a=b=c" gives the value "b=c". Without one, substr
        // takes the whole pair as the name.
        pairs.emplace_back(formDecode(pair.substr(0, equals)),
                           equals == std::string::npos ? std::string() : formDecode(pair.substr(equals + 1)));
    }
    return pairs;
}

std::string vnOnlineOAuthSigner::baseAddress(const std::string& url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return url;
    const std::string scheme = lower(url.substr(0, schemeEnd));
    const size_t authorityStart = schemeEnd + 3;
    const size_t pathStart = std::min(url.find_first_of("/?#", authorityStart), url.size());
    std::string authority = url.substr(authorityStart, pathStart - authorityStart);
    // User information before the '@' is not part of the signed address.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    // The port follows the last colon outside an IPv6 literal's brackets.
    const size_t bracket = authority.rfind(']');
    // In "[::1]" the last colon lies before the bracket and is no port separator; in "[::1]:8080"
    // it follows the bracket and is.
    size_t colon = authority.rfind(':');
    if (bracket != std::string::npos && colon != std::string::npos && colon < bracket)
        colon = std::string::npos;
    std::string host = lower(authority.substr(0, colon));
    const std::string port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
    // Port 80 is dropped for http only and 443 for https only, so http on port 443 keeps its port.
    if (!port.empty() && !(scheme == "http" && port == "80") && !(scheme == "https" && port == "443"))
        host += ":" + port;
    // No path is the root.
    std::string address = scheme + "://" + host;
    // When no query or fragment follows, the count is huge and substr stops at the end of the
    // address.
    if (pathStart < url.size() && url[pathStart] == '/')
        address += url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart);
    else
        address += '/';
    return address;
}

std::string vnOnlineOAuthSigner::baseString(const std::string& method, const std::string& url,
                                            const Parameters& form, const Parameters& protocol) {
    // A list and not a map, because a repeated name must be signed as often as it is sent.
    std::vector<std::pair<std::string, std::string>> encoded;
    const auto add = [&encoded](const Parameters& pairs) {
        for (const auto& [name, value] : pairs)
            if (name != "oauth_signature" && name != "realm")
                encoded.emplace_back(encode(name), encode(value));
    };
    const size_t question = url.find('?');
    if (question != std::string::npos) {
        const size_t hash = url.find('#', question);
        // The fragment is cut off, as it is never sent; without one, npos passes through as "to
        // the end".
        add(decodeForm(url.substr(question + 1, hash == std::string::npos ? hash : hash - question - 1)));
    }
    add(form);
    add(protocol);
    // By encoded name, then encoded value, in byte order.
    std::sort(encoded.begin(), encoded.end());
    std::string normalised;
    for (const auto& [name, value] : encoded) {
        if (!normalised.empty()) normalised += '&';
        normalised += name + "=" + value;
    }
    std::string upper = method;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // The joined parameters are encoded a second time: "a=1&b=2" becomes "a%3D1%26b%3D2", so the
    // only bare '&' are the two between the three parts.
    return encode(upper) + "&" + encode(baseAddress(url)) + "&" + encode(normalised);
}

std::string vnOnlineOAuthSigner::hmacSha1Base64(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), digest, &length))
        return {};
    // Base64 takes four characters for every three bytes begun, plus the terminator
    // EVP_EncodeBlock writes. A SHA-1 digest of 20 bytes gives 28 characters.
    unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int written = EVP_EncodeBlock(base64, digest, int(length));
    return std::string(reinterpret_cast<const char*>(base64), size_t(std::max(written, 0)));
}

vnOnlineOAuthSigner::Parameters vnOnlineOAuthSigner::sign(const std::string& method, const std::string& url,
                                                          const Parameters& form,
                                                          const Parameters& extra) const {
    Parameters protocol{{"oauth_consumer_key", mConsumerKey}};
    // Left out altogether in the first step of a sign-in, not sent empty.
    if (!mToken.empty()) protocol.emplace_back("oauth_token", mToken);
    protocol.emplace_back("oauth_signature_method", "HMAC-SHA1");
    protocol.emplace_back("oauth_timestamp",
                          std::to_string(mClock ? mClock() : (long long)std::time(nullptr)));
    protocol.emplace_back("oauth_nonce", mNonce ? mNonce() : vnOnlineRandomHex(16));
    for (const auto& pair : extra) protocol.push_back(pair);
    // The '&' stays even when there is no token secret, so the first step's key ends in it.
    const std::string key = encode(mConsumerSecret) + "&" + encode(mTokenSecret);
    // extra must already be in protocol here, since whatever is sent in the header has to be
    // signed too.
    protocol.emplace_back("oauth_signature", hmacSha1Base64(key, baseString(method, url, form, protocol)));
    return protocol;
}

std::string vnOnlineOAuthSigner::authorization(const std::string& method, const std::string& url,
                                               const Parameters& form, const Parameters& extra) const {
    std::string header = "OAuth ";
    // The realm goes into the header only; it takes no part in the signature.
    if (!mRealm.empty()) header += "realm=\"" + encode(mRealm) + "\", ";
    bool first = true;
    for (const auto& [name, value] : sign(method, url, form, extra)) {
        if (!first) header += ", ";
        first = false;
        // Encoding keeps quotes out of the quoted values and turns the signature's '+', '/' and
        // '=' into escapes.
        header += encode(name) + "=\"" + encode(value) + "\"";
    }
    return header;
}

}  // namespace vnOnline
