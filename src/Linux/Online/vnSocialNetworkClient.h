#pragma once

// The social network the Facebook export screen talks to: a session the
// user signs in to in the browser, the user's details by graph path, and
// the service's REST methods called by name. SocialNetworkClient is what
// the screen relies on; HttpSocialNetworkClient speaks it over HTTP to the
// address in the user default "FacebookBaseURL". Answers come on the run
// loop, never inside the call that asked. The access token lives in the
// secret store as "FacebookToken" and never reaches a log line.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnReference.h"
#include "Platform/vnPlatformValue.h"

namespace vnPlatform {
class RunLoop;
class SecretStore;
class UserDefaults;
}  // namespace vnPlatform

class SocialNetworkSessionDelegate {
public:
    virtual ~SocialNetworkSessionDelegate() = default;
    virtual void socialNetworkDidSignIn() {}
    // cancelled: the user refused; otherwise the sign-in broke down.
    virtual void socialNetworkDidNotSignIn(bool /*cancelled*/) {}
    virtual void socialNetworkDidSignOut() {}
};

struct SocialNetworkError {
    int status = 0;  // the HTTP status; 0 when there was no HTTP answer
    std::string message;
};

// Each request's answers name its address; its last path component tells
// requests apart ("me", "photos.getAlbums", "photos.upload").
class SocialNetworkRequestDelegate {
public:
    virtual ~SocialNetworkRequestDelegate() = default;
    virtual void requestDidReceiveResponse(const std::string& /*address*/, int /*status*/) {}
    virtual void requestDidLoad(const std::string& /*address*/, const vnPlatform::Value& /*reply*/) {}
    virtual void requestDidFail(const std::string& /*address*/, const SocialNetworkError& /*error*/) {}
};

// A REST parameter: a text, or a picture sent as a PNG file.
struct SocialNetworkParameter {
    std::string text;
    vn::Reference<vnImage::Image> picture;

    SocialNetworkParameter() = default;
    SocialNetworkParameter(std::string t) : text(std::move(t)) {}
    SocialNetworkParameter(const char* t) : text(t) {}
    SocialNetworkParameter(vn::Reference<vnImage::Image> p);
};
using SocialNetworkParameters = std::map<std::string, SocialNetworkParameter>;

class SocialNetworkClient {
public:
    virtual ~SocialNetworkClient() = default;

    virtual bool isSessionValid() const = 0;
    virtual void authorize(const std::string& applicationID, const std::vector<std::string>& permissions,
                           SocialNetworkSessionDelegate* delegate) = 0;
    virtual void logout(SocialNetworkSessionDelegate* delegate) = 0;
    virtual void requestWithGraphPath(const std::string& path, SocialNetworkRequestDelegate* delegate) = 0;
    virtual void requestWithMethodName(const std::string& method, const SocialNetworkParameters& parameters,
                                       const std::string& httpMethod,
                                       SocialNetworkRequestDelegate* delegate) = 0;
    // No further answers to these delegates (either may be null): they are
    // going away.
    virtual void forgetDelegates(const SocialNetworkSessionDelegate* session,
                                 const SocialNetworkRequestDelegate* requests) = 0;
};

// Sign-in: the browser opens BASE/dialog/oauth with the application, the
// permissions and a return address on a listener at 127.0.0.1; the code
// that comes back there is exchanged at BASE/oauth/access_token (with the
// application secret, the user default "FacebookSecret"). Graph paths are
// GET BASE/PATH, REST methods POST BASE/method/NAME, both with the token in
// an Authorization header; a picture goes as multipart form data.
class HttpSocialNetworkClient : public SocialNetworkClient {
public:
    // Opens an address in the user's browser; false with the reason.
    using Opener = std::function<bool(const std::string& address, std::string& problem)>;

    // Reads "FacebookBaseURL" (default https://graph.facebook.com) and
    // "FacebookSecret", and the kept token. The store outlives the client.
    HttpSocialNetworkClient(vnPlatform::RunLoop& loop, vnPlatform::SecretStore& secrets,
                            const vnPlatform::UserDefaults& defaults);
    ~HttpSocialNetworkClient() override;

    // By default xdg-open, which honours $BROWSER.
    void setOpener(Opener opener);
    static bool openInBrowser(const std::string& address, std::string& problem);
    const std::string& baseAddress() const;

    bool isSessionValid() const override;
    void authorize(const std::string& applicationID, const std::vector<std::string>& permissions,
                   SocialNetworkSessionDelegate* delegate) override;
    void logout(SocialNetworkSessionDelegate* delegate) override;
    void requestWithGraphPath(const std::string& path, SocialNetworkRequestDelegate* delegate) override;
    void requestWithMethodName(const std::string& method, const SocialNetworkParameters& parameters,
                               const std::string& httpMethod,
                               SocialNetworkRequestDelegate* delegate) override;
    void forgetDelegates(const SocialNetworkSessionDelegate* session,
                         const SocialNetworkRequestDelegate* requests) override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
