#pragma once

// The social network's side for the test server: the sign-in page that
// sends the browser back with a code, the code's exchange for a token, the
// user's details, and the REST methods "photos.getAlbums" and
// "photos.upload".

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
}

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
                std::vector<std::pair<std::string, std::string>>& headers);
};

}  // namespace onlinetest
