#pragma once

// The file-storage service the Dropbox screens talk to. vnCloudStorageClient
// is what the screens rely on: a session made from the application's key
// and secret, linked once the user signed in (through the client's own
// sign-in panel) and unlinked on sign-out; and requests for the account's
// details, a folder's listing, the upload of a local file into a folder
// and the download of a file into a local path, with progress and a cancel
// for downloads. vnHttpCloudStorageClient speaks it over HTTP, each request
// signed with OAuth 1.0a, to the address in the user default
// "DropboxBaseURL". Answers come on the run loop, never inside the call
// that asked.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vnPlatform {
class RunLoop;
class SecretStore;
class UserDefaults;
}  // namespace vnPlatform

namespace vnOnline {

struct vnCloudStorageError {
    int status = 0;  // the HTTP status; 0 when there was no HTTP answer
    std::string message;
    // The service path or local file the request was about.
    std::string path;
};

struct vnCloudStorageEntry {
    std::string path;  // the full service path
    bool isDirectory = false;
    long long bytes = -1;  // a file's size as listed; -1 when not given
};

// A folder's listing: its own path and its contents in the service's order.
struct vnCloudStorageMetadata {
    std::string path;
    bool isDirectory = false;
    std::vector<vnCloudStorageEntry> contents;
};

// A listing answer read: "" when it is a listing, else what it lacks (no
// JSON, no path, a folder without its contents, an entry without a path or
// of wrong types), and then metadata is empty. Entries whose path is not
// plain text are left out and counted in unfit; a size that is not a whole
// number of bytes reads as -1.
std::string vnCloudStorageReadListing(const std::string& body, vnCloudStorageMetadata& metadata, int& unfit);

// Every answer the screens hear, each optional. The session's, the sign-in
// panel's and the requests' answers all go to the one delegate.
class vnCloudStorageDelegate {
public:
    virtual ~vnCloudStorageDelegate() = default;

    // A request was refused for the session's token.
    virtual void cloudStorageAuthorizationFailed() {}
    // The sign-in panel's two endings; a sign-in that broke down ends as
    // cancelled, with its reason in the log.
    virtual void cloudStorageDidSignIn() {}
    virtual void cloudStorageSignInCancelled() {}

    virtual void cloudStorageLoadedAccountInfo(const std::string& /*displayName*/) {}
    virtual void cloudStorageLoadAccountInfoFailed(const vnCloudStorageError&) {}
    virtual void cloudStorageLoadedMetadata(const vnCloudStorageMetadata&) {}
    virtual void cloudStorageLoadMetadataFailed(const vnCloudStorageError&) {}
    // storedPath: the service path the file was stored under.
    virtual void cloudStorageUploadedFile(const std::string& /*storedPath*/,
                                          const std::string& /*localPath*/) {}
    virtual void cloudStorageUploadProgress(float /*fraction*/, const std::string& /*localPath*/) {}
    virtual void cloudStorageUploadFailed(const vnCloudStorageError&) {}
    virtual void cloudStorageLoadedFile(const std::string& /*localPath*/) {}
    virtual void cloudStorageLoadProgress(float /*fraction*/, const std::string& /*localPath*/) {}
    virtual void cloudStorageLoadFileFailed(const vnCloudStorageError&) {}
};

class vnCloudStorageClient {
public:
    virtual ~vnCloudStorageClient() = default;

    // Not owned; null stops every answer (the delegate is going away).
    virtual void setDelegate(vnCloudStorageDelegate* delegate) = 0;

    // The session: linked while the user is signed in.
    virtual bool isLinked() const = 0;
    virtual void unlink() = 0;
    // Shows the client's own sign-in panel and answers signed in or
    // cancelled.
    virtual void signIn() = 0;

    virtual void loadAccountInfo() = 0;
    virtual void loadMetadata(const std::string& path) = 0;
    // Stores the file at localPath as name in the service folder.
    virtual void uploadFile(const std::string& name, const std::string& folder,
                            const std::string& localPath) = 0;
    // Writes the service file path to localPath as it arrives. A download
    // longer than bytes (its listed size; -1: not listed, then at most
    // kMostUnlistedBytes) fails, and a failed one leaves no file at localPath.
    static constexpr long long kMostUnlistedBytes = 256ll << 20;
    virtual void loadFile(const std::string& path, const std::string& localPath, long long bytes = -1) = 0;
    // No further answers for the download of path.
    virtual void cancelFileLoad(const std::string& path) = 0;
};

// The storage service's first API, on BASE (default
// https://api.dropbox.com): the sign-in takes a request token (POST
// BASE/1/oauth/request_token), sends the browser to BASE/1/oauth/authorize
// with a return address on a listener at 127.0.0.1, and trades the
// returned request token for an access token (POST
// BASE/1/oauth/access_token), which the secret store keeps as
// "DropboxToken" and "DropboxTokenSecret". Requests: GET
// BASE/1/account/info, GET BASE/1/metadata/dropbox/PATH?list=true, PUT
// BASE/1/files_put/dropbox/PATH?overwrite=true (the file streamed as the
// body) and GET BASE/1/files/dropbox/PATH. The key, secret and tokens never
// reach a log line.
class vnHttpCloudStorageClient : public vnCloudStorageClient {
public:
    // Opens an address in the user's browser; false with the reason.
    using Opener = std::function<bool(const std::string& address, std::string& problem)>;

    // Reads "DropboxBaseURL" and the kept tokens. The store outlives the
    // client.
    vnHttpCloudStorageClient(const std::string& key, const std::string& secret, vnPlatform::RunLoop& loop,
                             vnPlatform::SecretStore& secrets, const vnPlatform::UserDefaults& defaults);
    ~vnHttpCloudStorageClient() override;

    // By default xdg-open, which honours $BROWSER.
    void setOpener(Opener opener);
    const std::string& baseAddress() const;
    // Whether the sign-in waits on the browser's return.
    bool isSigningIn() const;

    void setDelegate(vnCloudStorageDelegate* delegate) override;
    bool isLinked() const override;
    void unlink() override;
    void signIn() override;
    void loadAccountInfo() override;
    void loadMetadata(const std::string& path) override;
    void uploadFile(const std::string& name, const std::string& folder,
                    const std::string& localPath) override;
    void loadFile(const std::string& path, const std::string& localPath, long long bytes = -1) override;
    void cancelFileLoad(const std::string& path) override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace vnOnline
