#pragma once

// The video service the YouTube export screen talks to: the user's uploads
// feed, fetched with the user's name and password (which checks them), and
// the upload of one video with its details and progress. vnVideoSharingClient
// is what the screen relies on; vnHttpVideoSharingClient speaks it over HTTP
// to the address in the user default "YouTubeBaseURL". The password stays
// in memory and goes only over https, or to this machine's own loopback
// address; the video is streamed from its file, never read whole. Answers
// come on the run loop, never inside the call that asked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/vnPlatformValue.h"

namespace vnPlatform {
class RunLoop;
class SecretStore;
class UserDefaults;
}  // namespace vnPlatform

namespace vnOnline {

struct vnVideoUploadEntry {
    std::string title, description, keywords;
    std::string category = "Entertainment";
    bool isPrivate = false;
    // The file sent, its type and the name it goes by.
    std::string path;
    std::string mimeType = "video/mp4";
    std::string slug;
};

struct vnVideoSharingError {
    int status = 0;  // the HTTP status; 0 when there was no HTTP answer
    std::string message;
};

class vnVideoSharingClient {
public:
    using Ticket = std::uint64_t;
    // error is null on success.
    using FeedHandler = std::function<void(const vnPlatform::Value& feed, const vnVideoSharingError* error)>;
    using ProgressHandler = std::function<void(long long delivered, long long total)>;
    using EntryHandler =
        std::function<void(const vnPlatform::Value& entry, const vnVideoSharingError* error)>;

    virtual ~vnVideoSharingClient() = default;

    // Both, or (when either is empty) none.
    virtual void setUserCredentials(const std::string& user, const std::string& password) = 0;
    virtual void setDeveloperKey(const std::string& key) = 0;
    virtual std::string uploadsFeedAddress(const std::string& user) const = 0;
    virtual std::string uploadAddress(const std::string& user) const = 0;
    virtual Ticket fetchFeed(const std::string& address, FeedHandler done) = 0;
    // progress is called for this upload only.
    virtual Ticket insertEntry(const vnVideoUploadEntry& entry, const std::string& address,
                               ProgressHandler progress, EntryHandler done) = 0;
    // No answer for the ticket any more.
    virtual void cancel(Ticket ticket) = 0;
};

// Sign-in: POST BASE/accounts/ClientLogin with the user and password gives
// an "Auth=" token (kept as "YouTubeToken" in the secret store), sent as
// "Authorization: GoogleLogin auth=TOKEN" with "X-GData-Key: key=KEY".
// Feeds: GET BASE/feeds/api/users/USER/uploads?alt=json. Upload: POST to
// the same address, multipart form data with the part "entry" (the details
// as JSON) and the part "video" (the file, named by its slug).
class vnHttpVideoSharingClient : public vnVideoSharingClient {
public:
    // Reads "YouTubeBaseURL" (default https://gdata.youtube.com). The store
    // outlives the client.
    vnHttpVideoSharingClient(vnPlatform::RunLoop& loop, vnPlatform::SecretStore& secrets,
                             const vnPlatform::UserDefaults& defaults);
    ~vnHttpVideoSharingClient() override;

    const std::string& baseAddress() const;

    void setUserCredentials(const std::string& user, const std::string& password) override;
    void setDeveloperKey(const std::string& key) override;
    std::string uploadsFeedAddress(const std::string& user) const override;
    std::string uploadAddress(const std::string& user) const override;
    Ticket fetchFeed(const std::string& address, FeedHandler done) override;
    Ticket insertEntry(const vnVideoUploadEntry& entry, const std::string& address, ProgressHandler progress,
                       EntryHandler done) override;
    void cancel(Ticket ticket) override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace vnOnline
