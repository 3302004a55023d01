#pragma once

// The photo service's side for the test server: the OAuth 1.0a sign-in
// (request token, the sign-in page that sends the browser back with a
// verifier, the access token), the REST methods "flickr.groups.pools.getGroups"
// and "flickr.groups.pools.add", and the photo upload. Every request's
// signature is checked here with a verifier of its own (HMAC-SHA1 on
// OpenSSL), so a client that signs what it does not send is refused.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
                    std::map<std::string, std::string>& oauth) {
        oauth = oauthParameters(request.get_header_value("Authorization"));
        if (oauth["oauth_consumer_key"] != kKey || oauth["oauth_signature_method"] != "HMAC-SHA1" ||
            oauth["oauth_timestamp"].empty() || oauth["oauth_nonce"].empty() ||
            (token.empty() ? oauth.count("oauth_token") != 0 : oauth["oauth_token"] != token))
            return false;
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& [name, value] : request.params) pairs.emplace_back(encode(name), encode(value));
        for (const auto& [name, file] : request.files)
            if (file.filename.empty()) pairs.emplace_back(encode(name), encode(file.content));
        for (const auto& [name, value] : oauth)
            if (name != "oauth_signature" && name != "realm") pairs.emplace_back(encode(name), encode(value));
        std::sort(pairs.begin(), pairs.end());
        std::string normal;
        for (const auto& [name, value] : pairs) normal += (normal.empty() ? "" : "&") + name + "=" + value;
        const std::string base = request.method + "&" +
                                 encode("http://" + request.get_header_value("Host") + request.path) + "&" +
                                 encode(normal);
        const std::string key = encode(kSecret) + "&" + encode(tokenSecret);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
             base.size(), digest, &length);
        unsigned char text[64];
        const int written = EVP_EncodeBlock(text, digest, int(length));
        if (oauth["oauth_signature"] != std::string(reinterpret_cast<char*>(text), size_t(written)))
            return false;
        return nonces.insert(oauth["oauth_nonce"]).second;
    }

    // Fills status, body and headers for the request; false when the path
    // is not the service's.
    bool answer(const httplib::Request& request, int& status, std::string& body, std::string& contentType,
                std::vector<std::pair<std::string, std::string>>& headers) {
        const std::string& m = request.method;
        const std::string& p = request.path;
        std::map<std::string, std::string> oauth;
        contentType = "text/plain";
        if (m == "POST" && p == "/services/oauth/request_token") {
            if (!signedWith(request, "", "", oauth) ||
                oauth["oauth_callback"].rfind("http://127.0.0.1:", 0) != 0) {
                status = 401;
                body = "oauth_problem=signature_invalid";
                return true;
            }
            callback = oauth["oauth_callback"];
            body = std::string("oauth_callback_confirmed=true&oauth_token=") + kRequestToken +
                   "&oauth_token_secret=" + kRequestTokenSecret;
        } else if (m == "GET" && p == "/services/oauth/authorize") {
            contentType = "text/html";
            if (request.get_param_value("oauth_token") != kRequestToken || callback.empty()) {
                status = 400;
                body = "<html><body>Unknown request token</body></html>";
                return true;
            }
            permission = request.get_param_value("perms");
            status = 302;
            headers.emplace_back("Location",
                                 callback + (callback.find('?') == std::string::npos ? "?" : "&") +
                                     "oauth_token=" + kRequestToken + "&oauth_verifier=" + kVerifier);
            body = "<html><body>Authorised</body></html>";
        } else if (m == "POST" && p == "/services/oauth/access_token") {
            if (!signedWith(request, kRequestToken, kRequestTokenSecret, oauth) ||
                oauth["oauth_verifier"] != kVerifier) {
                status = 401;
                body = "oauth_problem=token_rejected";
                return true;
            }
            callback.clear();
            body = std::string("fullname=Ada%20Lovelace&oauth_token=") + kToken +
                   "&oauth_token_secret=" + kTokenSecret + "&user_nsid=1815%40N00&username=" + kUser;
        } else if (p == "/services/rest/" && (m == "GET" || m == "POST")) {
            contentType = "application/json";
            body = rest(request, status).dump();
        } else if (m == "POST" && p == "/services/upload/") {
            contentType = "text/xml";
            body = upload(request, status);
        } else {
            return false;
        }
        return true;
    }

    nlohmann::json rest(const httplib::Request& request, int& status) {
        const auto failure = [](int code, const std::string& message) {
            return nlohmann::json({{"stat", "fail"}, {"code", code}, {"message", message}});
        };
        std::map<std::string, std::string> oauth;
        if (!signedWith(request, kToken, kTokenSecret, oauth)) {
            status = 401;
            return failure(98, "Invalid auth token");
        }
        const std::string method = request.get_param_value("method");
        if (request.get_param_value("format") != "json") return failure(111, "Format not found");
        if (method == "flickr.groups.pools.getGroups")
            return {{"groups", {{"group", groups}}}, {"stat", "ok"}};
        if (method == "flickr.groups.pools.add" && request.method == "POST") {
            const std::string photo = request.get_param_value("photo_id");
            const std::string group = request.get_param_value("group_id");
            const bool knownPhoto =
                std::any_of(photos.begin(), photos.end(), [&](const Photo& p) { return p.id == photo; });
            const bool knownGroup = std::any_of(groups.begin(), groups.end(), [&](const nlohmann::json& g) {
                return g.value("nsid", "") == group;
            });
            if (!knownPhoto) return failure(1, "Photo not found");
            if (!knownGroup) return failure(2, "Group not found");
            added.emplace_back(group, photo);
            return {{"stat", "ok"}};
        }
        return failure(112, "Method \"" + method + "\" not found");
    }

    std::string upload(const httplib::Request& request, int& status) {
        const auto failure = [](int code, const std::string& message) {
            return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"" +
                   std::to_string(code) + "\" msg=\"" + message + "\" />\n</rsp>\n";
        };
        std::map<std::string, std::string> oauth;
        if (!signedWith(request, kToken, kTokenSecret, oauth)) {
            status = 401;
            return failure(98, "Invalid auth token");
        }
        if (!request.has_file("photo") || request.get_file_value("photo").filename.empty())
            return failure(2, "No photo specified");
        const auto& photo = request.get_file_value("photo");
        // A JPEG file opens with its start-of-image marker.
        if (photo.content.size() < 4 || photo.content.compare(0, 2, "\xFF\xD8") != 0)
            return failure(4, "Filetype was not recognised");
        const auto field = [&](const char* name) {
            return request.has_file(name) ? request.get_file_value(name).content : std::string();
        };
        Photo uploaded{std::to_string(5001 + photos.size()),
                       photo.filename,
                       field("description"),
                       field("tags"),
                       field("is_public"),
                       field("is_family"),
                       field("is_friend"),
                       photo.content.size()};
        photos.push_back(uploaded);
        return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>" + uploaded.id +
               "</photoid>\n</rsp>\n";
    }
};

}  // namespace onlinetest
