#pragma once

// The social network the Facebook export screen talks to: a session the
// user signs in to in the browser, the user's details by graph path, and
// the service's REST methods called by name. vnSocialNetworkClient is what
// the screen relies on; vnHttpSocialNetworkClient speaks it over HTTP to the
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
#include "Online/vnOnlineAnswer.h"
#include "Platform/vnPlatformValue.h"

namespace vnPlatform {
class RunLoop;
class SecretStore;
class UserDefaults;
}  // namespace vnPlatform

namespace vnOnline {

class vnSocialNetworkSessionDelegate {
public:
    virtual ~vnSocialNetworkSessionDelegate() = default;
    virtual void socialNetworkDidSignIn() {}
    // cancelled: the user refused; otherwise the sign-in broke down.
    virtual void socialNetworkDidNotSignIn(bool /*cancelled*/) {}
    virtual void socialNetworkDidSignOut() {}
};

struct vnSocialNetworkError {
    int status = 0;  // the HTTP status; 0 when there was no HTTP answer
    std::string message;
};

// Each request's answers name its address; its last path component tells
// requests apart ("me", "photos.getAlbums", "photos.upload"). A request
// loads only with an answer of the shape it asked for; any other answer
// fails it, the reason naming the host.
class vnSocialNetworkRequestDelegate {
public:
    virtual ~vnSocialNetworkRequestDelegate() = default;
    virtual void requestDidReceiveResponse(const std::string& /*address*/, int /*status*/) {}
    virtual void requestDidLoad(const std::string& /*address*/, const vnPlatform::Value& /*reply*/) {}
    virtual void requestDidFail(const std::string& /*address*/, const vnSocialNetworkError& /*error*/) {}
};

// A REST parameter: a text, or a picture sent as a PNG file.
struct vnSocialNetworkParameter {
    std::string text;
    vn::Reference<vnImage::Image> picture;

    vnSocialNetworkParameter() = default;
    vnSocialNetworkParameter(std::string t) : text(std::move(t)) {}
    vnSocialNetworkParameter(const char* t) : text(t) {}
    vnSocialNetworkParameter(vn::Reference<vnImage::Image> p);
};
using vnSocialNetworkParameters = std::map<std::string, vnSocialNetworkParameter>;

class vnSocialNetworkClient {
public:
    virtual ~vnSocialNetworkClient() = default;

    virtual bool isSessionValid() const = 0;
    virtual void authorize(const std::string& applicationID, const std::vector<std::string>& permissions,
                           vnSocialNetworkSessionDelegate* delegate) = 0;
    virtual void logout(vnSocialNetworkSessionDelegate* delegate) = 0;
    virtual void requestWithGraphPath(const std::string& path, const vnOnlineShape& answer,
                                      vnSocialNetworkRequestDelegate* delegate) = 0;
    virtual void requestWithMethodName(const std::string& method, const vnSocialNetworkParameters& parameters,
                                       const std::string& httpMethod, const vnOnlineShape& answer,
                                       vnSocialNetworkRequestDelegate* delegate) = 0;
    // Ends what these delegates (either may be null) wait on: the sign-in
    // (its listener closed, a later return from the browser signs no one
    // in) and the requests in flight. No further answers reach them.
    virtual void cancel(const vnSocialNetworkSessionDelegate* session,
                        const vnSocialNetworkRequestDelegate* requests) = 0;
};

// Sign-in: the browser opens BASE/dialog/oauth with the application, the
// permissions and a return address on a listener at 127.0.0.1; the code
// that comes back there is exchanged at BASE/oauth/access_token (with the
// application secret, the user default "FacebookSecret"). Graph paths are
// GET BASE/PATH, REST methods POST BASE/method/NAME, both with the token in
// an Authorization header; a picture goes as multipart form data.
class vnHttpSocialNetworkClient : public vnSocialNetworkClient {
public:
    // Opens an address in the user's browser; false with the reason.
    using Opener = std::function<bool(const std::string& address, std::string& problem)>;

    // Reads "FacebookBaseURL" (default https://graph.facebook.com) and
    // "FacebookSecret", and the kept token. The store outlives the client.
    vnHttpSocialNetworkClient(vnPlatform::RunLoop& loop, vnPlatform::SecretStore& secrets,
                              const vnPlatform::UserDefaults& defaults);
    ~vnHttpSocialNetworkClient() override;

    // By default xdg-open, which honours $BROWSER.
    void setOpener(Opener opener);
    static bool openInBrowser(const std::string& address, std::string& problem);
    const std::string& baseAddress() const;

    bool isSessionValid() const override;
    void authorize(const std::string& applicationID, const std::vector<std::string>& permissions,
                   vnSocialNetworkSessionDelegate* delegate) override;
    void logout(vnSocialNetworkSessionDelegate* delegate) override;
    void requestWithGraphPath(const std::string& path, const vnOnlineShape& answer,
                              vnSocialNetworkRequestDelegate* delegate) override;
    void requestWithMethodName(const std::string& method, const vnSocialNetworkParameters& parameters,
                               const std::string& httpMethod, const vnOnlineShape& answer,
                               vnSocialNetworkRequestDelegate* delegate) override;
    void cancel(const vnSocialNetworkSessionDelegate* session,
                const vnSocialNetworkRequestDelegate* requests) override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace vnOnline
