#pragma once

// The photo service the Flickr export screen talks to. vnPhotoSharingClient
// is the user's standing with the service (the access token, the sign-in
// that gets one) and makes the request objects; a vnPhotoSharingRequest calls
// one API method, or uploads one photo, at a time and answers its delegate
// on the run loop, never inside the call that asked. vnHttpPhotoSharingClient
// speaks it over HTTP to the address in the user default "FlickrBaseURL",
// every request signed with OAuth 1.0a; the token and its secret live in
// the secret store as "FlickrToken" and "FlickrTokenSecret" and never reach
// a log line.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Online/vnOnlineAnswer.h"
#include "Platform/vnPlatformValue.h"

namespace vnPlatform {
class NotificationCenter;
class RunLoop;
class SecretStore;
class UserDefaults;
}  // namespace vnPlatform

namespace vnOnline {

struct vnPhotoSharingError {
    int status = 0;  // the HTTP status; 0 when there was no HTTP answer
    int code = 0;    // the service's own error code, when it gave one
    std::string message;
};

// The upload's XML answer judged: "" when status is a success and the body
// is <rsp stat="ok"> with a photo id that can be one (into photo); else the
// reason, naming the host of address, in the words of vnOnlineJudgeAnswer: a
// status (with the service's msg), a refusal (stat="fail", its msg, its code
// into code), an answer nested too deep, or one not of its shape ("the
// answer from HOST is not what was asked for: no id at rsp.photoid").
std::string vnPhotoSharingJudgeUpload(const std::string& address, int status, const std::string& body,
                                      std::string& photo, int& code);

class vnPhotoSharingRequest;

// The answers to a request; the request's tag tells its steps apart.
class vnPhotoSharingRequestDelegate {
public:
    virtual ~vnPhotoSharingRequestDelegate() = default;
    // reply: a method's answer as a nested dictionary; an upload's as
    // {"photoid": ID}.
    virtual void photoSharingRequestDidComplete(vnPhotoSharingRequest& request,
                                                const vnPlatform::Value& reply) = 0;
    virtual void photoSharingRequestDidFail(vnPhotoSharingRequest& request,
                                            const vnPhotoSharingError& error) = 0;
    // Bytes of an upload sent so far and in all.
    virtual void photoSharingRequestDidSendBytes(vnPhotoSharingRequest& /*request*/, long long /*sent*/,
                                                 long long /*total*/) {}
};

// One call in flight at a time: a call while one runs cancels it first.
class vnPhotoSharingRequest {
public:
    using Arguments = std::vector<std::pair<std::string, std::string>>;

    virtual ~vnPhotoSharingRequest() = default;

    // A free slot the caller reads back in the answers.
    void setTag(std::string tag) { mTag = std::move(tag); }
    const std::string& tag() const { return mTag; }
    // Seconds a call may take in all; 0 for no limit.
    virtual void setTimeout(double seconds) = 0;
    virtual bool isRunning() const = 0;

    // A method's call states what its answer must hold besides "stat":
    // "ok"; any other answer fails the call, the reason naming the host.
    virtual void callMethodWithGET(const std::string& method, const Arguments& arguments,
                                   const vnOnlineShape& answer) = 0;
    virtual void callMethodWithPOST(const std::string& method, const Arguments& arguments,
                                    const vnOnlineShape& answer) = 0;
    // Sends the bytes as a photo with the file name and type, and the
    // arguments ("title", "description", "tags", "is_public", ...).
    virtual void uploadImage(std::string data, const std::string& suggestedFilename,
                             const std::string& mimeType, const Arguments& arguments) = 0;
    // No answer for the call in flight.
    virtual void cancel() = 0;

private:
    std::string mTag;
};

class vnPhotoSharingClient {
public:
    using AddressHandler = std::function<void(const std::string& address, const std::string& problem)>;

    virtual ~vnPhotoSharingClient() = default;

    virtual bool hasAuthToken() const = 0;
    // The signed-in user's name; "" while signed out.
    virtual std::string username() const = 0;
    // Prepares a sign-in with the permission ("read", "write" or "delete")
    // and answers the address of its page, or "" and the problem. When the
    // page sends the user back with the service's consent, the client takes
    // the token and posts "FlickrAuthNotification".
    virtual void requestSignInAddress(const std::string& permission, AddressHandler done) = 0;
    // Forgets the token and the user.
    virtual void signOut() = 0;
    // A request on this client's standing; the delegate outlives it.
    virtual std::unique_ptr<vnPhotoSharingRequest> makeRequest(vnPhotoSharingRequestDelegate* delegate) = 0;
};

// The service's addresses, under BASE:
//   POST services/oauth/request_token    a request token for the return address
//   GET  services/oauth/authorize        the sign-in page (oauth_token, perms)
//   POST services/oauth/access_token     the request token and verifier for an access token
//   GET|POST services/rest/              an API method by name, answered in JSON
//   POST services/upload/                a photo, as multipart form data, answered in XML
// Each request carries an OAuth 1.0a Authorization header signed with the
// application's key and secret (handed over by setKey, from the user
// defaults "FlickrKey" and "FlickrSecret") and the token; an upload's text
// fields are signed with it, its photo is not.
class vnHttpPhotoSharingClient : public vnPhotoSharingClient {
public:
    // Reads "FlickrBaseURL" (default https://www.flickr.com) and the kept
    // token. The loop, the store and the centre outlive the client.
    vnHttpPhotoSharingClient(vnPlatform::RunLoop& loop, vnPlatform::SecretStore& secrets,
                             const vnPlatform::UserDefaults& defaults,
                             vnPlatform::NotificationCenter& notifications);
    ~vnHttpPhotoSharingClient() override;

    // The application's key and secret; without them no request is signed
    // and each one fails with the reason.
    void setKey(const std::string& key, const std::string& secret);
    const std::string& baseAddress() const;

    bool hasAuthToken() const override;
    std::string username() const override;
    void requestSignInAddress(const std::string& permission, AddressHandler done) override;
    void signOut() override;
    std::unique_ptr<vnPhotoSharingRequest> makeRequest(vnPhotoSharingRequestDelegate* delegate) override;

    // Whether the return listener waits for the browser.
    bool isAwaitingSignIn() const;

    struct Impl;

private:
    std::shared_ptr<Impl> mImpl;
};

}  // namespace vnOnline
