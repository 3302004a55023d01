#pragma once

// The file-storage service's side for the test server: the three-step
// OAuth 1.0a sign-in (request token, the authorisation page that sends the
// browser back with it, the access token), the account's details, folder
// listings, uploads and downloads over a small tree of files kept in
// memory. Every request must carry an OAuth header with the application's
// key, HMAC-SHA1 as its method, a nonce, a time and a signature.

#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace onlinetest {

struct DropboxService {
    static constexpr const char* kKey = "db-key";
    static constexpr const char* kSecret = "db-secret";
    static constexpr const char* kRequestToken = "RT-db-1";
    static constexpr const char* kRequestSecret = "RTS-db-1";
    static constexpr const char* kToken = "AT-db-9";
    static constexpr const char* kTokenSecret = "ATS-db-9";
    static constexpr const char* kUserName = "Ada Lovelace";

    // The user's tree; tests may change it while no request is in flight.
    std::set<std::string> folders{"/", "/Pictures", "/Plans"};
    std::map<std::string, std::string> files{
        {"/a.PNG", "png a"},
        {"/b.jpg", "jpeg b"},
        {"/Pictures/stool.png", "png stool"},
        {"/Plans/plan.pdf", "%PDF-1.4 plan"},
    };
    int uploads = 0;

    // The parameters of an "OAuth k="v", ..." header, decoded.
    static std::map<std::string, std::string> oauthParameters(const std::string& header) {
        std::map<std::string, std::string> out;
        if (header.rfind("OAuth ", 0) != 0) return out;
        size_t at = 6;
        while (at < header.size()) {
            while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
            const size_t equals = header.find('=', at);
            if (equals == std::string::npos) break;
            const std::string name = header.substr(at, equals - at);
            std::string value;
            size_t end = equals + 1;
            if (end < header.size() && header[end] == '"') {
                const size_t close = header.find('"', end + 1);
                if (close == std::string::npos) break;
                value = header.substr(end + 1, close - end - 1);
                end = close + 1;
            } else {
                end = std::min(header.find(',', end), header.size());
                value = header.substr(equals + 1, end - equals - 1);
            }
            out[name] = httplib::detail::decode_url(value, false);
            at = end;
        }
        return out;
    }

    // The token the request was signed with, "" when none; false when the
    // header is not a signed one of this application.
    static bool signedBy(const httplib::Request& request, std::string& token) {
        const auto p = oauthParameters(request.get_header_value("Authorization"));
        const auto value = [&](const char* name) {
            const auto found = p.find(name);
            return found == p.end() ? std::string() : found->second;
        };
        token = value("oauth_token");
        return value("oauth_consumer_key") == kKey && value("oauth_signature_method") == "HMAC-SHA1" &&
               !value("oauth_signature").empty() && !value("oauth_nonce").empty() &&
               !value("oauth_timestamp").empty();
    }

    static std::string parentOf(const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }

    // The service path after a request path's prefix ("/1/files/dropbox").
    static std::string servicePath(const std::string& path, const std::string& prefix) {
        std::string rest = path.substr(prefix.size());
        while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
        return rest.empty() ? "/" : rest;
    }

    nlohmann::json entry(const std::string& path) const {
        const auto file = files.find(path);
        return {{"path", path},
                {"is_dir", file == files.end()},
                {"bytes", file == files.end() ? 0 : file->second.size()}};
    }

    // Fills the answer; false when the path is not the service's.
    bool answer(const httplib::Request& request, int& status, std::string& body, std::string& contentType,
                std::vector<std::pair<std::string, std::string>>& headers) {
        const std::string& m = request.method;
        const std::string& p = request.path;
        contentType = "application/json";
        const auto refuse = [&](int code, const std::string& message) {
            status = code;
            contentType = "application/json";
            body = nlohmann::json({{"error", message}}).dump();
        };
        if (p == "/1/oauth/authorize" && m == "GET") {
            // The page the browser is sent to: it answers with the user's
            // consent at once.
            const std::string back = request.get_param_value("oauth_callback");
            if (request.get_param_value("oauth_token") != kRequestToken ||
                back.rfind("http://127.0.0.1:", 0) != 0) {
                refuse(400, "Invalid oauth_token or oauth_callback");
                return true;
            }
            status = 302;
            headers.emplace_back("Location", back + (back.find('?') == std::string::npos ? "?" : "&") +
                                                 "oauth_token=" + kRequestToken + "&uid=1815");
            contentType = "text/html";
            body = "<html><body>Signed in</body></html>";
            return true;
        }
        if (p.rfind("/1/", 0) != 0) return false;
        std::string token;
        if (!signedBy(request, token)) {
            refuse(401, "Bad OAuth request");
            return true;
        }
        if (p == "/1/oauth/request_token" && m == "POST") {
            contentType = "text/plain";
            body = std::string("oauth_token_secret=") + kRequestSecret + "&oauth_token=" + kRequestToken;
            return true;
        }
        if (p == "/1/oauth/access_token" && m == "POST") {
            if (token != kRequestToken) {
                refuse(401, "Invalid request token");
                return true;
            }
            contentType = "text/plain";
            body = std::string("oauth_token_secret=") + kTokenSecret + "&oauth_token=" + kToken + "&uid=1815";
            return true;
        }
        if (token != kToken) {
            refuse(401, "Invalid or expired token");
            return true;
        }
        if (p == "/1/account/info" && m == "GET") {
            body = nlohmann::json({{"display_name", kUserName}, {"uid", 1815}, {"country", "GB"}}).dump();
        } else if (p.rfind("/1/metadata/dropbox", 0) == 0 && m == "GET") {
            const std::string path = servicePath(p, "/1/metadata/dropbox");
            if (!folders.count(path) && !files.count(path))
                return refuse(404, "Path '" + path + "' not found"), true;
            nlohmann::json reply = entry(path);
            if (folders.count(path) && request.get_param_value("list") == "true") {
                nlohmann::json contents = nlohmann::json::array();
                std::set<std::string> children;
                for (const std::string& folder : folders)
                    if (folder != "/" && parentOf(folder) == path) children.insert(folder);
                for (const auto& [file, content] : files)
                    if (parentOf(file) == path) children.insert(file);
                for (const std::string& child : children) contents.push_back(entry(child));
                reply["contents"] = contents;
            }
            body = reply.dump();
        } else if (p.rfind("/1/files_put/dropbox/", 0) == 0 && (m == "PUT" || m == "POST")) {
            const std::string path = servicePath(p, "/1/files_put/dropbox");
            if (folders.count(path)) return refuse(400, "A folder is at " + path), true;
            files[path] = request.body;
            for (std::string parent = parentOf(path); !folders.count(parent); parent = parentOf(parent))
                folders.insert(parent);
            ++uploads;
            body = entry(path).dump();
        } else if (p.rfind("/1/files/dropbox/", 0) == 0 && m == "GET") {
            const auto file = files.find(servicePath(p, "/1/files/dropbox"));
            if (file == files.end()) return refuse(404, "File not found"), true;
            contentType = "application/octet-stream";
            body = file->second;
        } else {
            refuse(404, "Unknown request");
        }
        return true;
    }
};

}  // namespace onlinetest
