#pragma once

// The social network's side for the test server: the sign-in page that
// sends the browser back with a code, the code's exchange for a token, the
// user's details, and the REST methods "photos.getAlbums" and
// "photos.upload".

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace onlinetest {

struct FacebookService {
    static constexpr const char* kUserName = "Ada Lovelace";
    static constexpr const char* kCode = "C-fb-1";
    static constexpr const char* kToken = "T-fb-7f3a";
    static constexpr const char* kAppSecret = "fb-secret";

    // The albums "photos.getAlbums" answers; tests may replace them.
    nlohmann::json albums = nlohmann::json::array({
        {{"name", "Wall Photos"}, {"aid", "100"}, {"can_upload", false}, {"type", "wall"}},
        {{"name", "Sculptures"}, {"aid", "101"}, {"can_upload", true}, {"type", "normal"}},
        {{"name", "Profile Pictures"}, {"aid", "102"}, {"can_upload", true}, {"type", "profile"}},
        {{"name", "Old Kits"}, {"aid", "103"}, {"can_upload", false}, {"type", "normal"}},
        {{"name", "Cut Parts"}, {"aid", "104"}, {"can_upload", true}, {"type", "normal"}},
    });
    int uploads = 0;

    // Fills status, body and headers for the request; false when the path
    // is not the service's.
    bool answer(const httplib::Request& request, int& status, std::string& body, std::string& contentType,
                std::vector<std::pair<std::string, std::string>>& headers) {
        const std::string& m = request.method;
        const std::string& p = request.path;
        contentType = "application/json";
        const auto refuse = [&](int code, const std::string& message) {
            status = code;
            body = nlohmann::json({{"error_code", 190}, {"error_msg", message}}).dump();
        };
        const bool signedIn = request.get_header_value("Authorization") == std::string("OAuth ") + kToken;
        if (m == "GET" && p == "/dialog/oauth") {
            const std::string back = request.get_param_value("redirect_uri");
            if (request.get_param_value("client_id").empty() || back.rfind("http://127.0.0.1:", 0) != 0) {
                refuse(400, "Invalid redirect_uri or client_id");
                return true;
            }
            status = 302;
            headers.emplace_back("Location",
                                 back + "?code=" + kCode + "&state=" + request.get_param_value("state"));
            contentType = "text/html";
            body = "<html><body>Signed in</body></html>";
        } else if (m == "POST" && p == "/oauth/access_token") {
            if (request.get_param_value("code") != kCode ||
                request.get_param_value("client_secret") != kAppSecret ||
                request.get_param_value("client_id").empty())
                refuse(400, "Invalid verification code");
            else
                body = nlohmann::json({{"access_token", kToken}, {"expires", 5183999}}).dump();
        } else if (!signedIn && (p == "/me" || p.rfind("/method/", 0) == 0)) {
            refuse(401, "Invalid OAuth access token");
        } else if (m == "GET" && p == "/me") {
            body = nlohmann::json({{"name", kUserName}, {"id", "1815"}}).dump();
        } else if (m == "POST" && p == "/method/photos.getAlbums") {
            body = albums.dump();
        } else if (m == "POST" && p == "/method/photos.upload") {
            if (!request.has_file("picture")) {
                refuse(400, "No picture");
                return true;
            }
            ++uploads;
            const std::string aid = request.has_file("aid") ? request.get_file_value("aid").content : "";
            body = nlohmann::json({{"pid", "P" + std::to_string(uploads)}, {"aid", aid}}).dump();
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace onlinetest
