/*
 * Signs a user in to a Graph-style web service through the browser and sends its API requests.
 * authorize starts a local listener and opens the sign-in page; the browser's return brings a
 * code, which returned exchanges for an access token. The token is kept in memory and in the
 * secret store, and send puts it on later requests. Requests wait in a table keyed by HTTP request
 * id until their answer is judged against the shape the caller gave. Session answers are posted to
 * the run loop, while request answers come straight from the HTTP handlers. Cancelling takes a
 * delegate out of both paths.
 */
#include "Online/vnSocialNetworkClient.h"

#include <set>

#include "Base/vnImage.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnOnlineLoopback.h"
#include "Online/vnShareAnswers.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Render/vnImagePNG.h"

namespace vnOnline {

// One parameter with a picture is enough for requestWithMethodName to send the whole call as
// multipart form data.
vnSocialNetworkParameter::vnSocialNetworkParameter(vn::Reference<vnImage::Image> p) : picture(std::move(p)) {}

namespace {

// The secret's name, shared by the constructor that reads it, the sign-in that writes it and
// logout that removes it.
constexpr const char* kTokenKey = "FacebookToken";

std::string trimmedBase(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

// All state of the client. The handlers and posted steps point back into it, so each must stop
// working once its request is cancelled or the client is gone.
struct vnHttpSocialNetworkClient::Impl {
    vnPlatform::RunLoop& loop;
    vnPlatform::SecretStore& secrets;
    vnPlatform::HttpClient http;
    std::string base;
    std::string appSecret;
    std::string token;
    Opener opener = &vnHttpSocialNetworkClient::openInBrowser;

    // The sign-in under way.
    vnOnlineLoopback loopback;
    // Not owned. It is set while a session answer is owed and goes back to null as soon as that
    // answer is posted, so one sign-in answers once.
    vnSocialNetworkSessionDelegate* sessionDelegate = nullptr;
    // An empty state means that no return from the browser is expected. The redirect is kept
    // because the token exchange must repeat the one the sign-in page was given.
    std::string state, applicationID, redirect;
    // The token exchange in flight, 0 for none.
    vnPlatform::HttpClient::RequestId exchange = 0;

    // What a request in flight has gathered so far, and where its answer goes. The delegate is not
    // owned; cancel removes the entry before the delegate goes away.
    struct Pending {
        std::string address;
        vnSocialNetworkRequestDelegate* delegate = nullptr;
        int status = 0;
        std::string data;
        vnOnlineShape shape;
    };
    // An id that is not in here has been answered or cancelled, and the handlers do nothing for
    // it.
    std::map<vnPlatform::HttpClient::RequestId, Pending> pending;
    // Posted steps hold a copy of this pointer, so they can still read the flag after the client
    // is destroyed and know not to touch it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Impl(vnPlatform::RunLoop& runLoop, vnPlatform::SecretStore& store)
        : loop(runLoop), secrets(store), http(runLoop), loopback(runLoop) {}
    ~Impl() { *alive = false; }

    // Tells the session delegate on the next pass, as the answers come.
    void tellSession(std::function<void(vnSocialNetworkSessionDelegate&)> tell) {
        // The delegate is taken out before the post, so a second call before the loop's next pass
        // finds null and tells nobody twice.
        vnSocialNetworkSessionDelegate* const delegate = sessionDelegate;
        sessionDelegate = nullptr;
        if (!delegate) return;
        const std::shared_ptr<bool> stillAlive = alive;
        loop.post([this, stillAlive, delegate, tell] {
            if (!*stillAlive) return;
            // Forgotten meanwhile.
            if (forgotten.count(delegate)) return;
            tell(*delegate);
        });
    }
    // Session delegates gone while an answer to them was posted.
    std::set<const vnSocialNetworkSessionDelegate*> forgotten;

    // The one way out of a sign-in, good or bad: it closes the listener and clears the state, so a
    // late return is no longer accepted, and then posts the answer.
    void endSignIn(bool signedIn, bool cancelled) {
        loopback.stop();
        state.clear();
        if (signedIn)
            tellSession([](vnSocialNetworkSessionDelegate& d) { d.socialNetworkDidSignIn(); });
        else
            tellSession(
                [cancelled](vnSocialNetworkSessionDelegate& d) { d.socialNetworkDidNotSignIn(cancelled); });
    }

    // Handles the browser's return. For a target "/?state=ab12&code=xyz" while state is "ab12",
    // the code "xyz" is posted for a token; a target without "?" has an empty query and fails the
    // state test.
    void returned(const std::string& target) {
        const size_t question = target.find('?');
        const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
        // The test for an empty state matters: without it, a return that carries no state would
        // equal the empty one and pass while no sign-in waits.
        if (state.empty() || vnOnlineQueryValue(query, "state") != state) {
            // Not ours: a stale or forged return is ignored, the sign-in waits on.
            vnPlatform::Log::problem("Facebook sign-in: a return without the expected state was ignored");
            return;
        }
        const std::string code = vnOnlineQueryValue(query, "code");
        // With the right state but no code the sign-in is over. Only the error "access_denied"
        // counts as cancelled by the user; anything else is reported as a failure.
        if (code.empty()) {
            endSignIn(false, vnOnlineQueryValue(query, "error") == "access_denied");
            return;
        }
        vnPlatform::HttpRequest request;
        request.method = "POST";
        request.url = base + "/oauth/access_token";
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = "client_id=" + vnOnlinePercentEncode(applicationID) +
                       "&client_secret=" + vnOnlinePercentEncode(appSecret) +
                       "&redirect_uri=" + vnOnlinePercentEncode(redirect) +
                       "&code=" + vnOnlinePercentEncode(code);
        // The body arrives in pieces and the handlers run after this method has returned, so they
        // share the reply and the status through pointers.
        auto reply = std::make_shared<std::string>();
        auto status = std::make_shared<int>(0);
        vnPlatform::HttpHandlers handlers;
        handlers.response = [status](const vnPlatform::HttpResponse& r) { *status = r.status; };
        handlers.data = [reply](std::string_view bytes) { reply->append(bytes); };
        handlers.fail = [this](const std::string& message) {
            exchange = 0;
            vnPlatform::Log::problem("Facebook sign-in failed: " + message);
            endSignIn(false, false);
        };
        handlers.finish = [this, reply, status, address = request.url] {
            // Cleared first, so that a later authorize or cancel does not try to cancel an
            // exchange that has ended.
            exchange = 0;
            vnPlatform::Value answer;
            const std::string fault = vnOnlineJudgeAnswer(
                address, *status, *reply, vnShareAnswers::kFacebookToken, answer, "error_msg", "error_code");
            const std::string newToken = answer["access_token"].string();
            // Two tests: the answer must have the expected shape, and the token itself must pass
            // vnOnlineIsToken, because send writes it into a request header as it stands.
            if (!fault.empty() || !vnOnlineIsToken(newToken)) {
                vnPlatform::Log::problem(
                    "Facebook sign-in failed: " +
                    (fault.empty() ? "the service gave an access token that is not printable text" : fault));
                endSignIn(false, false);
                return;
            }
            token = newToken;
            // A failed store does not fail the sign-in: the token in memory serves until the
            // client goes, and only the next run has to sign in again.
            if (!secrets.set(kTokenKey, token))
                vnPlatform::Log::problem(
                    "Facebook sign-in: the access token could not be kept for the next run");
            endSignIn(true, false);
        };
        // The listener has done its work once a code came.
        loopback.stop();
        exchange = http.start(request, std::move(handlers));
    }

    // Starts a request and files it under its id. The delegate is told of the response status
    // first, then gets either requestDidLoad or requestDidFail, unless the request is cancelled.
    void send(vnPlatform::HttpRequest request, const std::string& address, const vnOnlineShape& shape,
              vnSocialNetworkRequestDelegate* delegate) {
        if (!token.empty()) request.headers.emplace_back("Authorization", "OAuth " + token);
        // The id is known only once start returns, after the handlers are built, so they share
        // this slot and read it when they run.
        auto id = std::make_shared<vnPlatform::HttpClient::RequestId>(0);
        vnPlatform::HttpHandlers handlers;
        handlers.response = [this, id](const vnPlatform::HttpResponse& r) {
            auto found = pending.find(*id);
            if (found == pending.end()) return;
            found->second.status = r.status;
            if (found->second.delegate)
                found->second.delegate->requestDidReceiveResponse(found->second.address, r.status);
        };
        handlers.data = [this, id](std::string_view bytes) {
            auto found = pending.find(*id);
            if (found != pending.end()) found->second.data.append(bytes);
        };
        handlers.fail = [this, id](const std::string& message) {
            auto found = pending.find(*id);
            if (found == pending.end()) return;
            // The entry is moved out and erased before the delegate is called, so the delegate may
            // start or cancel requests without disturbing what is being read here.
            const Pending done = std::move(found->second);
            pending.erase(found);
            // Status 0 tells the delegate that the transport failed, as against a judged answer,
            // which carries its HTTP status.
            if (done.delegate) done.delegate->requestDidFail(done.address, vnSocialNetworkError{0, message});
        };
        handlers.finish = [this, id] {
            auto found = pending.find(*id);
            if (found == pending.end()) return;
            const Pending done = std::move(found->second);
            pending.erase(found);
            if (!done.delegate) return;
            vnPlatform::Value reply;
            const std::string fault = vnOnlineJudgeAnswer(done.address, done.status, done.data, done.shape,
                                                          reply, "error_msg", "error_code");
            // A success status is not enough: an answer that lacks what the caller's shape asks
            // for also ends in requestDidFail, with the reason as its message.
            if (!fault.empty()) {
                done.delegate->requestDidFail(done.address, vnSocialNetworkError{done.status, fault});
                return;
            }
            done.delegate->requestDidLoad(done.address, reply);
        };
        *id = http.start(request, std::move(handlers));
        pending[*id] = Pending{address, delegate, 0, {}, shape};
    }
};

vnHttpSocialNetworkClient::vnHttpSocialNetworkClient(vnPlatform::RunLoop& loop,
                                                     vnPlatform::SecretStore& secrets,
                                                     const vnPlatform::UserDefaults& defaults)
    : mImpl(std::make_unique<Impl>(loop, secrets)) {
    mImpl->base = defaults.contains("FacebookBaseURL") ? defaults.getString("FacebookBaseURL")
                                                       : std::string("https://graph.facebook.com");
    mImpl->base = trimmedBase(mImpl->base);
    // Used only in the token exchange, where it goes in the POST body and not in the address
    // opened in the browser.
    mImpl->appSecret = defaults.getString("FacebookSecret");
    // A token kept from an earlier run makes the session valid at once, without a new sign-in.
    mImpl->token = secrets.get(kTokenKey);
}

vnHttpSocialNetworkClient::~vnHttpSocialNetworkClient() = default;

void vnHttpSocialNetworkClient::setOpener(Opener opener) { mImpl->opener = std::move(opener); }

const std::string& vnHttpSocialNetworkClient::baseAddress() const { return mImpl->base; }

bool vnHttpSocialNetworkClient::openInBrowser(const std::string& address, std::string& problem) {
    return vnOnlineOpenInBrowser(address, problem);
}

// Tells only that a token is held; the service is not asked whether it still accepts it.
bool vnHttpSocialNetworkClient::isSessionValid() const { return !mImpl->token.empty(); }

// Begins a sign-in and drops one still under way, whose delegate gets no answer. The outcome
// reaches the new delegate through the run loop, even when the listener or the browser fails at
// once.
void vnHttpSocialNetworkClient::authorize(const std::string& applicationID,
                                          const std::vector<std::string>& permissions,
                                          vnSocialNetworkSessionDelegate* delegate) {
    Impl& d = *mImpl;
    if (d.exchange) d.http.cancel(d.exchange);
    d.exchange = 0;
    d.loopback.stop();
    d.sessionDelegate = delegate;
    // The delegate may have been cancelled before, or a new one may sit at the same address; left
    // in the set, it would never hear the outcome.
    d.forgotten.erase(delegate);
    d.applicationID = applicationID;
    std::string problem;
    // The listener comes first because the redirect address is read from it, and the page address
    // below needs that redirect.
    if (!d.loopback.start([&d](const std::string& target) { d.returned(target); }, problem)) {
        vnPlatform::Log::problem("Facebook sign-in: " + problem);
        d.endSignIn(false, false);
        return;
    }
    d.state = vnOnlineRandomHex(16);
    d.redirect = d.loopback.address();
    // Permissions are joined by commas without a trailing one: "read" and "write" give
    // "read,write", and an empty list gives an empty scope.
    std::string scope;
    for (const std::string& permission : permissions) {
        if (!scope.empty()) scope += ',';
        scope += permission;
    }
    const std::string address = d.base + "/dialog/oauth?client_id=" + vnOnlinePercentEncode(applicationID) +
                                "&redirect_uri=" + vnOnlinePercentEncode(d.redirect) +
                                "&scope=" + vnOnlinePercentEncode(scope) +
                                "&response_type=code&state=" + d.state;
    if (!d.opener(address, problem)) {
        vnPlatform::Log::problem("Facebook sign-in: " + problem);
        d.endSignIn(false, false);
    }
}

// Forgets the token here and in the secret store, and sends nothing to the service. The delegate
// hears of it on the loop's next pass, not inside this call.
void vnHttpSocialNetworkClient::logout(vnSocialNetworkSessionDelegate* delegate) {
    Impl& d = *mImpl;
    d.token.clear();
    d.secrets.remove(kTokenKey);
    d.sessionDelegate = delegate;
    d.forgotten.erase(delegate);
    d.tellSession([](vnSocialNetworkSessionDelegate& s) { s.socialNetworkDidSignOut(); });
}

void vnHttpSocialNetworkClient::requestWithGraphPath(const std::string& path, const vnOnlineShape& answer,
                                                     vnSocialNetworkRequestDelegate* delegate) {
    vnPlatform::HttpRequest request;
    request.method = "GET";
    std::string encoded;
    // Slashes separate the path's parts; everything else is escaped.
    size_t at = 0;
    // The bound includes the path's size so that an empty last part is kept: "me/albums" goes out
    // as "me/albums", "me/" keeps its final slash, and an empty path runs once and adds nothing.
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (at) encoded += '/';
        encoded += vnOnlinePercentEncode(path.substr(at, slash - at));
        at = slash + 1;
    }
    request.url = mImpl->base + "/" + encoded;
    // Copied before the request is moved away; it is also the address the delegate sees in its
    // answers.
    const std::string address = request.url;
    mImpl->send(std::move(request), address, answer, delegate);
}

void vnHttpSocialNetworkClient::requestWithMethodName(const std::string& method,
                                                      const vnSocialNetworkParameters& parameters,
                                                      const std::string& httpMethod,
                                                      const vnOnlineShape& answer,
                                                      vnSocialNetworkRequestDelegate* delegate) {
    vnPlatform::HttpRequest request;
    // An empty HTTP method means POST. The parameters travel in the body whichever method is
    // named.
    request.method = httpMethod.empty() ? "POST" : httpMethod;
    request.url = mImpl->base + "/method/" + vnOnlinePercentEncode(method);
    bool hasPicture = false;
    // One picture decides the form of the whole body, so all parameters are looked at before any
    // is written.
    for (const auto& [key, value] : parameters) hasPicture = hasPicture || value.picture;
    if (!hasPicture) {
        // Starting with the format lets each parameter simply add "&": caption "Sea" gives
        // "format=json&caption=Sea".
        std::string body = "format=json";
        for (const auto& [key, value] : parameters)
            body += "&" + vnOnlinePercentEncode(key) + "=" + vnOnlinePercentEncode(value.text);
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = std::move(body);
    } else {
        // Each part is opened by "--" and the boundary and closed by a line break; the last
        // boundary has "--" after it as well, which marks the end of the form.
        const std::string boundary = vnOnlineFormBoundary();
        std::string body = "--" + boundary + "\r\n" + vnOnlineFormPartHeader("format") + "json\r\n";
        for (const auto& [key, value] : parameters) {
            body += "--" + boundary + "\r\n";
            if (value.picture) {
                // The picture is sent as PNG under its key, so "source" becomes the file
                // "source.png"; the parameter's text is not sent then.
                const std::vector<unsigned char> png = vnImage::writePNG(*value.picture);
                body += vnOnlineFormPartHeader(key, key + ".png", "image/png");
                body.append(png.begin(), png.end());
            } else {
                body += vnOnlineFormPartHeader(key) + value.text;
            }
            body += "\r\n";
        }
        body += "--" + boundary + "--\r\n";
        request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
        request.body = std::move(body);
    }
    const std::string address = request.url;
    mImpl->send(std::move(request), address, answer, delegate);
}

// For a delegate about to go away: it drops its requests, its sign-in, or both, and a null
// argument leaves that half alone. No answer follows for what is dropped.
void vnHttpSocialNetworkClient::cancel(const vnSocialNetworkSessionDelegate* session,
                                       const vnSocialNetworkRequestDelegate* requests) {
    Impl& d = *mImpl;
    if (requests) {
        for (auto it = d.pending.begin(); it != d.pending.end();) {
            if (it->second.delegate != requests) {
                ++it;
                continue;
            }
            d.http.cancel(it->first);
            // erase gives the next entry, so the loop advances here and must not step again.
            it = d.pending.erase(it);
        }
    }
    if (session) {
        if (d.sessionDelegate == session) {
            d.sessionDelegate = nullptr;
            if (d.exchange) d.http.cancel(d.exchange);
            d.exchange = 0;
            d.loopback.stop();
            d.state.clear();
        }
        // Done even when the delegate is no longer the current one, since an answer to it may
        // already be posted; tellSession looks here before it makes the call.
        d.forgotten.insert(session);
    }
}

}  // namespace vnOnline
