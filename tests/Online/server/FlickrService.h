#pragma once

// The photo service's side for the test server: the OAuth 1.0a sign-in
// (request token, the sign-in page that sends the browser back with a
// verifier, the access token), the REST methods "flickr.groups.pools.getGroups"
// and "flickr.groups.pools.add", and the photo upload. Every request's
// signature is checked here with a verifier of its own (HMAC-SHA1 on
// OpenSSL), so a client that signs what it does not send is refused.

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
}

namespace onlinetest {

struct FlickrService {
    static constexpr const char* kKey = "fl-key-3e1";
    static constexpr const char* kSecret = "fl-secret-9d4";
    static constexpr const char* kRequestToken = "RT-fl-1";
    static constexpr const char* kRequestTokenSecret = "RTS-fl-1";
    static constexpr const char* kVerifier = "V-fl-1";
    static constexpr const char* kToken = "AT-fl-72";
    static constexpr const char* kTokenSecret = "ATS-fl-72";
    static constexpr const char* kUser = "ada";

    // The user's groups; tests may replace them.
    nlohmann::json groups = nlohmann::json::array({
        {{"nsid", "10001@N01"}, {"name", "Sculptors"}},
        {{"nsid", "10002@N01"}, {"name", "Cut Kits"}},
    });
    // Photos uploaded: their identifiers' fields, in order.
    struct Photo {
        std::string id, title, description, tags, isPublic, isFamily, isFriend;
        size_t bytes = 0;
    };
    std::vector<Photo> photos;
    // Group additions, as (group, photo).
    std::vector<std::pair<std::string, std::string>> added;
    std::string callback, permission;
    std::set<std::string> nonces;

    static std::string encode(const std::string& text) {
        static const char* const hex = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += char(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }
    static std::string decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
                std::isxdigit((unsigned char)text[i + 2])) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    // The parameters of an "OAuth k="v", ..." header, decoded.
    static std::map<std::string, std::string> oauthParameters(const std::string& header) {
        std::map<std::string, std::string> found;
        if (header.rfind("OAuth ", 0) != 0) return found;
        size_t at = 6;
        while (at < header.size()) {
            const size_t equals = header.find("=\"", at);
            if (equals == std::string::npos) break;
            const size_t close = header.find('"', equals + 2);
            if (close == std::string::npos) break;
            std::string name = header.substr(at, equals - at);
            name.erase(0, name.find_first_not_of(", "));
            found[decode(name)] = decode(header.substr(equals + 2, close - equals - 2));
            at = close + 1;
        }
        return found;
    }

    // Whether the request is signed by the application with tokenSecret (""
    // for no token): the signature over the method, the address, the query,
    // a form body's fields, a multipart body's text fields and the protocol
    // parameters. A nonce may serve once.
    bool signedWith(const httplib::Request& request, const std::string& token, const std::string& tokenSecret,
                    std::map<std::string, std::string>& oauth);

    // Fills status, body and headers for the request; false when the path
    // is not the service's.
    bool answer(const httplib::Request& request, int& status, std::string& body, std::string& contentType,
                std::vector<std::pair<std::string, std::string>>& headers);

    nlohmann::json rest(const httplib::Request& request, int& status);

    std::string upload(const httplib::Request& request, int& status);
};

}  // namespace onlinetest
