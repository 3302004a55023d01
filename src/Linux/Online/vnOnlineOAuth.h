#pragma once

// OAuth 1.0a request signing with HMAC-SHA1 (RFC 5849). To sign a request:
//
//     vnOnlineOAuthSigner signer(consumerKey, consumerSecret);
//     signer.setToken(token, tokenSecret);  // once the service granted one
//     request.headers.emplace_back("Authorization", signer.authorization("POST", url, form));
//
// url is the address the request goes to, with its query when it has one;
// form holds the pairs of an application/x-www-form-urlencoded body, decoded
// (vnOnlineOAuthSigner::decodeForm reads them from a body). A multipart
// body's parts are not signed: leave form empty, or pass its text parts
// where a service asks for them signed. extra holds what one step of the
// sign-in adds: {"oauth_callback", address} when asking for a request
// token, {"oauth_verifier", verifier} when trading it for an access token.
// Every call takes a fresh nonce and the current time unless setNonce and
// setClock fix them. The secrets only key the signature; they never appear
// in what a call returns.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vnOnline {

class vnOnlineOAuthSigner {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    vnOnlineOAuthSigner(std::string consumerKey, std::string consumerSecret);

    // Empty token and secret: no token (the first step of a sign-in).
    void setToken(std::string token, std::string tokenSecret);
    const std::string& token() const { return mToken; }
    bool hasToken() const { return !mToken.empty(); }
    // "" leaves realm out of the header.
    void setRealm(std::string realm) { mRealm = std::move(realm); }
    // Fixed values for tests; empty functions restore random nonces and the
    // clock.
    void setNonce(std::function<std::string()> nonce) { mNonce = std::move(nonce); }
    void setClock(std::function<long long()> seconds) { mClock = std::move(seconds); }

    // The value of the Authorization header: "OAuth realm=..., oauth_...".
    std::string authorization(const std::string& method, const std::string& url, const Parameters& form = {},
                              const Parameters& extra = {}) const;
    // The protocol parameters with their signature, as sent in the header.
    Parameters sign(const std::string& method, const std::string& url, const Parameters& form = {},
                    const Parameters& extra = {}) const;

    // The signature base string (section 3.4.1): the method, the normalised
    // address and the sorted, encoded parameters of the query, of form and
    // of protocol (protocol's oauth_signature and realm left out).
    static std::string baseString(const std::string& method, const std::string& url, const Parameters& form,
                                  const Parameters& protocol);
    // The base string URI (section 3.4.1.2): scheme and host in lower case,
    // the default port dropped, no query or fragment.
    static std::string baseAddress(const std::string& url);
    // HMAC-SHA1 of text under key, in Base64.
    static std::string hmacSha1Base64(const std::string& key, const std::string& text);
    // The pairs of a form body or query, "+" and %XX decoded, in order.
    static Parameters decodeForm(const std::string& text);
    // RFC 3986 percent-encoding: all but A-Z a-z 0-9 - . _ ~ as %XX.
    static std::string encode(const std::string& text);

private:
    std::string mConsumerKey, mConsumerSecret;
    std::string mToken, mTokenSecret;
    std::string mRealm;
    std::function<std::string()> mNonce;
    std::function<long long()> mClock;
};

}  // namespace vnOnline
