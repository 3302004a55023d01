#pragma once

// The video service's side for the test server: the sign-in by user name
// and password that gives a token, the user's uploads feed, and the upload
// of one video, read as it streams in so a large one is never held.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace onlinetest {

struct YouTubeService {
    static constexpr const char* kUser = "ada";
    static constexpr const char* kPassword = "analytical-engine";
    static constexpr const char* kToken = "Y-auth-5c2e";
    static constexpr const char* kUploadsPattern = R"(/feeds/api/users/([^/]+)/uploads)";

    int uploads = 0;

    bool signedInAs(const httplib::Request& request, const std::string& user) const {
        return request.get_header_value("Authorization") == std::string("GoogleLogin auth=") + kToken &&
               user == kUser;
    }

    // The requests with small bodies; false when the path is not the
    // service's.
    bool answer(const httplib::Request& request, int& status, std::string& body, std::string& contentType) {
        const std::string& m = request.method;
        const std::string& p = request.path;
        contentType = "application/json";
        if (m == "POST" && p == "/accounts/ClientLogin") {
            contentType = "text/plain";
            if (request.get_param_value("Email") == kUser && request.get_param_value("Passwd") == kPassword &&
                request.get_param_value("service") == "youtube") {
                body = std::string("SID=s1\nLSID=l1\nAuth=") + kToken + "\n";
            } else {
                status = 403;
                body = "Error=BadAuthentication\n";
            }
        } else if (std::smatch user; m == "GET" && std::regex_match(p, user, std::regex(kUploadsPattern))) {
            if (!signedInAs(request, user[1])) {
                status = 401;
                body = R"({"error":"Token invalid"})";
            } else {
                body = nlohmann::json({{"feed", {{"author", kUser}, {"entry", nlohmann::json::array()}}}})
                           .dump();
            }
        } else {
            return false;
        }
        return true;
    }

    // The upload's answer once its parts were read: entry the details'
    // JSON, videoBytes the video's size.
    void answerUpload(const httplib::Request& request, bool complete, const std::string& entry,
                      long long videoBytes, int& status, std::string& body) {
        if (request.matches.size() != 2 || !signedInAs(request, request.matches[1])) {
            status = 401;
            body = R"({"error":"Token invalid"})";
            return;
        }
        const nlohmann::json details = nlohmann::json::parse(entry, nullptr, false);
        if (!complete || !details.is_object() || videoBytes <= 0) {
            status = 400;
            body = R"({"error":"Incomplete upload"})";
            return;
        }
        ++uploads;
        status = 201;
        body = nlohmann::json({{"entry",
                                {{"id", "V" + std::to_string(uploads)},
                                 {"title", details.value("title", "")},
                                 {"bytes", videoBytes}}}})
                   .dump();
    }
};

}  // namespace onlinetest
