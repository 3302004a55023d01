#pragma once

// The video service's side for the test server: the sign-in by user name
// and password that gives a token, the user's uploads feed, and the upload
// of one video, read as it streams in so a large one is never held.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
}

namespace onlinetest {

struct YouTubeService {
    static constexpr const char* kUser = "ada";
    static constexpr const char* kPassword = "analytical-engine";
    static constexpr const char* kToken = "Y-auth-5c2e";
    static constexpr const char* kUploadsPattern = R"(/feeds/api/users/([^/]+)/uploads)";

    int uploads = 0;

    bool signedInAs(const httplib::Request& request, const std::string& user) const;

    // The requests with small bodies; false when the path is not the
    // service's.
    bool answer(const httplib::Request& request, int& status, std::string& body, std::string& contentType);

    // The upload's answer once its parts were read: entry the details'
    // JSON, videoBytes the video's size.
    void answerUpload(const httplib::Request& request, bool complete, const std::string& entry,
                      long long videoBytes, int& status, std::string& body);
};

}  // namespace onlinetest
