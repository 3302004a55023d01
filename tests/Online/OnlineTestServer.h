#pragma once

// A real HTTP server on 127.0.0.1 standing in for the online services: it
// records every request (method, path, query, headers, body; multipart
// uploads as their parts) with the status and Location of its answer, and
// answers from a scripted table first, then from the service's own
// answers. Used by the tests and by the online-test-server program.

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Online/server/DropboxService.h"
#include "Online/server/FacebookService.h"
#include "Online/server/FlickrService.h"
#include "Online/server/YouTubeService.h"

namespace httplib {
class ContentReader;
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace onlinetest {

struct Part {
    std::string name, filename, content;
    // The part's size when its content was not kept (a streamed upload).
    long long size = -1;
    long long bytes() const { return size >= 0 ? size : (long long)content.size(); }
};

struct Recorded {
    std::string method, path, query, body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Part> parts;
    int status = 0;
    std::string location;

    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers)
            if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
        return {};
    }
    // The value of a query key as sent (still escaped).
    std::string param(const std::string& name) const {
        size_t at = 0;
        while (at <= query.size()) {
            const size_t amp = std::min(query.find('&', at), query.size());
            const std::string pair = query.substr(at, amp - at);
            if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
            at = amp + 1;
        }
        return {};
    }
    nlohmann::json json() const;
};

// One scripted answer.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool isChunked = false;     // no Content-Length: the body in chunks
    int delayMilliseconds = 0;  // before the answer
    bool breaksOff = false;     // announce the body, send half, close the connection

    Reply(int status_ = 200, std::string body_ = "", std::string contentType_ = "application/json")
        : status(status_), body(std::move(body_)), contentType(std::move(contentType_)) {}
    Reply& withHeader(const std::string& name, const std::string& value) {
        headers.emplace_back(name, value);
        return *this;
    }
    Reply& chunked(bool on = true) {
        isChunked = on;
        return *this;
    }
    Reply& delayed(int milliseconds) {
        delayMilliseconds = milliseconds;
        return *this;
    }
    Reply& brokenOff() {
        breaksOff = true;
        return *this;
    }
};

class Server {
public:
    // service "marketplace", "facebook", "youtube", "dropbox" or "flickr" answers that service's
    // requests; "" only the scripted ones (else 404). port 0 takes a free
    // one.
    explicit Server(std::string service = "marketplace", int port = 0, std::string logPath = "");
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // -1 when the port could not be bound.
    int port() const { return mPort; }
    std::string host() const { return "127.0.0.1:" + std::to_string(mPort); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

    // Answers method and path (and, when op is given, only that "op" query
    // value) with reply, times times (-1: always), ahead of the service.
    void script(const std::string& method, const std::string& path, Reply reply, int times = -1,
                const std::string& op = "") {
        std::lock_guard<std::mutex> lock(mMutex);
        mScript.push_back({method, path, op, std::move(reply), times});
    }
    void clearScript() {
        std::lock_guard<std::mutex> lock(mMutex);
        mScript.clear();
    }
    std::vector<Recorded> recorded() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRecorded;
    }
    void clearRecorded() {
        std::lock_guard<std::mutex> lock(mMutex);
        mRecorded.clear();
        mArrived.clear();
    }
    // The paths of the requests in the order they came, each as soon as it
    // came: a delayed one is recorded only once answered.
    std::vector<std::string> arrived() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mArrived;
    }

    // The social network's, the video service's and the storage service's
    // state; change it only while no request is in flight.
    FacebookService& facebook() { return mFacebook; }
    YouTubeService& youtube() { return mYouTube; }
    DropboxService& dropbox() { return mDropbox; }
    FlickrService& flickr() { return mFlickr; }

    // The member the marketplace service knows; the session values its
    // sign-in page hands out.
    static constexpr const char* kMemberName = "Ada Lovelace";
    static constexpr int kMemberID = 1815;
    static constexpr const char* kSignInSession = "S-signin-7";
    static constexpr const char* kSignInSecureSession = "SS-signin-7";
    static constexpr const char* kGuestSession = "G-guest-1";
    static constexpr int kProjectID = 5150;

private:
    struct Scripted {
        std::string method, path, op;
        Reply reply;
        int times;
    };

    static std::string queryOf(const httplib::Request& request);

    // A value of a form the browser sent (application/x-www-form-urlencoded).
    static std::string formValue(const std::string& body, const std::string& name);

    // The service's own answer; false when it has none.
    bool serviceReply(const httplib::Request& request, Reply& reply);

    // A video upload, read as it streams in: the details kept, the video
    // only counted.
    void answerUpload(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& reader);

    Recorded recordOf(const httplib::Request& request);

    // The scripted answer for the request, when there is one.
    bool scripted(const httplib::Request& request, Reply& reply);

    void answer(const httplib::Request& request, httplib::Response& response);

    void respond(httplib::Response& response, const Reply& reply, Recorded& record);

    std::string mService, mLogPath;
    std::unique_ptr<httplib::Server> mServer;
    int mPort = -1;
    std::thread mThread;
    std::mutex mMutex;
    std::vector<Scripted> mScript;
    std::vector<Recorded> mRecorded;
    std::vector<std::string> mArrived;
    int mUploads = 0;
    std::map<std::string, int> mUploadFiles;
    FacebookService mFacebook;
    YouTubeService mYouTube;
    DropboxService mDropbox;
    FlickrService mFlickr;
};

}  // namespace onlinetest
