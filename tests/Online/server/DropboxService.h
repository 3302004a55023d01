#pragma once

// The file-storage service's side for the test server: the three-step
// OAuth 1.0a sign-in (request token, the authorisation page that sends the
// browser back with it, the access token), the account's details, folder
// listings, uploads and downloads over a small tree of files kept in
// memory. Every request must carry an OAuth header with the application's
// key, HMAC-SHA1 as its method, a nonce, a time and a signature.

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
    static std::map<std::string, std::string> oauthParameters(const std::string& header);

    // The token the request was signed with, "" when none; false when the
    // header is not a signed one of this application.
    static bool signedBy(const httplib::Request& request, std::string& token);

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
                std::vector<std::pair<std::string, std::string>>& headers);
};

}  // namespace onlinetest
