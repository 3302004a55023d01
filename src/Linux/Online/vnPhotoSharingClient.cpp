/*
 * Signs a user in to Flickr over OAuth and carries out signed calls and photo uploads. For a
 * sign-in, requestSignInAddress opens the loopback listener, fetches a request token and gives out
 * the page to show; the browser's return reaches returned, which trades the verifier for an access
 * token, stores it and posts a notification. Request objects share the client's Impl, sign with
 * the token held when they start, and report to a delegate. setKey has to come first, as without a
 * key both paths end in a refusal.
 */
#include "Online/vnPhotoSharingClient.h"

#include <algorithm>

#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnOnlineLoopback.h"
#include "Online/vnOnlineOAuth.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformNotificationCenter.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"

using vnPlatform::HttpClient;
using vnPlatform::HttpHandlers;
using vnPlatform::HttpRequest;
using vnPlatform::Value;

namespace vnOnline {

namespace {

// The secret store's names for the kept authorisation; under other names an earlier sign-in would
// no longer be found.
constexpr const char* kTokenKey = "FlickrToken";
constexpr const char* kTokenSecretKey = "FlickrTokenSecret";
constexpr const char* kUsernameKey = "FlickrUsername";
constexpr const char* kNoKey =
    "the Flickr application key and secret are not set (the user defaults FlickrKey and FlickrSecret)";

// The paths appended later begin with '/', so every slash at the end of the base goes.
std::string trimmedBase(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Pairs keep their order and a space becomes %20: a="1 2", b="x" gives "a=1%202&b=x".
std::string formEncode(const vnPhotoSharingRequest::Arguments& arguments) {
    std::string out;
    for (const auto& [name, value] : arguments) {
        if (!out.empty()) out += '&';
        out += vnOnlinePercentEncode(name) + "=" + vnOnlinePercentEncode(value);
    }
    return out;
}

}  // namespace

// Owned jointly by the client and its requests, so a request can outlive the client. The loop, the
// store and the notification centre are only referenced and must outlive them all.
struct vnHttpPhotoSharingClient::Impl {
    vnPlatform::RunLoop& loop;
    vnPlatform::SecretStore& secrets;
    vnPlatform::NotificationCenter& notifications;
    HttpClient http;
    std::string base;
    std::string key, secret;
    // token and tokenSecret are either both set or both empty; an empty token means signed out.
    std::string token, tokenSecret, user;

    // The sign-in under way: the listener for the browser's return and the
    // request token it must bring back.
    vnOnlineLoopback loopback;
    // Empty until the service has answered the first step, and while it is empty returned accepts
    // nothing.
    std::string requestToken, requestTokenSecret;
    // The call for either the request token or the access token, as the two never run together; 0
    // when there is none.
    HttpClient::RequestId signInCall = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Impl(vnPlatform::RunLoop& runLoop, vnPlatform::SecretStore& store, vnPlatform::NotificationCenter& centre)
        : loop(runLoop), secrets(store), notifications(centre), http(runLoop), loopback(runLoop) {}
    // Refusals that requestSignInAddress has posted check this flag before they call back.
    ~Impl() { *alive = false; }

    // Built anew for each request, because the sign-in signs with no token or with the request
    // token while the kept access token stays as it is.
    vnOnlineOAuthSigner signer(const std::string& withToken, const std::string& withSecret) const {
        vnOnlineOAuthSigner s(key, secret);
        s.setToken(withToken, withSecret);
        return s;
    }

    // Sends request and hands its status and body, or the failure, to done.
    using Done = std::function<void(int status, const std::string& body, const std::string* failure)>;
    // The body is gathered piece by piece in storage the handlers share, and done sees it whole.
    // On failure the status is 0, and the message pointer is valid only during the call.
    HttpClient::RequestId send(const HttpRequest& request, Done done,
                               std::function<void(long long, long long)> progress = {}) {
        auto status = std::make_shared<int>(0);
        auto body = std::make_shared<std::string>();
        HttpHandlers handlers;
        handlers.response = [status](const vnPlatform::HttpResponse& r) { *status = r.status; };
        handlers.data = [body](std::string_view bytes) { body->append(bytes); };
        handlers.bodyProgress = std::move(progress);
        handlers.fail = [done](const std::string& message) { done(0, {}, &message); };
        handlers.finish = [done, status, body] { done(*status, *body, nullptr); };
        return http.start(request, std::move(handlers));
    }

    // Drops whatever stage the sign-in has reached, and does no harm when none is under way. An
    // access token already held is not touched.
    void endSignIn() {
        loopback.stop();
        requestToken.clear();
        requestTokenSecret.clear();
        if (signInCall) http.cancel(signInCall);
        signInCall = 0;
    }

    void returned(const std::string& target) {
        const size_t question = target.find('?');
        const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
        // The token ties the return to the sign-in started here. The test for an empty one comes
        // first, so a return that arrives before the token is known cannot match.
        if (requestToken.empty() || vnOnlineQueryValue(query, "oauth_token") != requestToken) {
            // A stale or forged return is ignored; the sign-in waits on.
            vnPlatform::Log::problem(
                "Flickr sign-in: a return without the expected request token was ignored");
            return;
        }
        const std::string verifier = vnOnlineQueryValue(query, "oauth_verifier");
        // The user declined or the service sent nothing to trade, so the whole sign-in ends and
        // the listener closes.
        if (verifier.empty()) {
            vnPlatform::Log::problem("Flickr sign-in: the service gave no consent (no verifier came back)");
            endSignIn();
            return;
        }
        // One valid return is enough: the port closes before the trade begins, so isAwaitingSignIn
        // turns false while the access token is still on its way.
        loopback.stop();
        HttpRequest request;
        request.method = "POST";
        request.url = base + "/services/oauth/access_token";
        // Signed with the request token and its secret; the verifier travels as a signed protocol
        // parameter.
        request.headers = {
            {"Authorization", signer(requestToken, requestTokenSecret)
                                  .authorization("POST", request.url, {}, {{"oauth_verifier", verifier}})}};
        signInCall = send(request, [this](int status, const std::string& body, const std::string* failure) {
            signInCall = 0;
            // The request token is spent whatever the answer says, so another try has to start
            // from the beginning.
            requestToken.clear();
            requestTokenSecret.clear();
            const std::string newToken = vnOnlineQueryValue(body, "oauth_token");
            const std::string newSecret = vnOnlineQueryValue(body, "oauth_token_secret");
            // Tokens that are present but malformed get a message of their own; the general
            // failure below covers a missing one.
            if (!failure && status == 200 && !newToken.empty() && !newSecret.empty() &&
                (!vnOnlineIsToken(newToken) || !vnOnlineIsToken(newSecret))) {
                vnPlatform::Log::problem(
                    "Flickr sign-in failed: the service gave an access token that is not "
                    "printable text");
                return;
            }
            if (failure || status != 200 || newToken.empty() || newSecret.empty()) {
                vnPlatform::Log::problem(
                    "Flickr sign-in failed: " +
                    (failure ? *failure
                             : "the service gave no access token (HTTP " + std::to_string(status) + ")"));
                return;
            }
            // Nothing before this point changes the kept authorisation, so a failed sign-in leaves
            // an earlier one in force.
            token = newToken;
            tokenSecret = newSecret;
            // The name is shown: cleaned first.
            user = vnOnlineQueryValue(body, "username");
            // The user name is preferred and the full name stands in for it; with text in neither,
            // the name stays empty.
            if (!vnOnlineHasText(user)) user = vnOnlineQueryValue(body, "fullname");
            user = vnOnlineHasText(user) ? vnOnlineCleanText(user) : std::string();
            // The first write that fails skips the rest. The sign-in still holds for this run, and
            // the constructor discards a token stored without its secret.
            if (!secrets.set(kTokenKey, token) || !secrets.set(kTokenSecretKey, tokenSecret) ||
                !secrets.set(kUsernameKey, user))
                vnPlatform::Log::problem(
                    "Flickr sign-in: the authorisation could not be kept for the next run");
            // Posted on success only; a failure of the trade shows in the log alone.
            notifications.post("FlickrAuthNotification");
        });
    }
};

namespace {

// Carries one call at a time: starting another cancels the one before, and its delegate hears
// nothing more of it.
class vnHttpPhotoSharingRequest : public vnPhotoSharingRequest {
public:
    vnHttpPhotoSharingRequest(std::shared_ptr<vnHttpPhotoSharingClient::Impl> client,
                              vnPhotoSharingRequestDelegate* delegate)
        : mClient(std::move(client)), mDelegate(delegate) {}
    ~vnHttpPhotoSharingRequest() override {
        *mAlive = false;
        cancel();
    }

    void setTimeout(double seconds) override { mTimeout = seconds; }
    // Also true while a refusal for a missing key waits for its pass, although no HTTP call exists
    // then.
    bool isRunning() const override { return mCall != 0 || mPendingFailure; }

    void callMethodWithGET(const std::string& method, const Arguments& arguments,
                           const vnOnlineShape& answer) override {
        mAnswer = answer;
        HttpRequest request;
        request.method = "GET";
        request.url = mClient->base + "/services/rest/?" + formEncode(methodArguments(method, arguments));
        // The form is empty because the signer reads the arguments from the address's query;
        // passing them here too would sign them twice.
        start(std::move(request), {}, false);
    }

    void callMethodWithPOST(const std::string& method, const Arguments& arguments,
                            const vnOnlineShape& answer) override {
        mAnswer = answer;
        HttpRequest request;
        request.method = "POST";
        request.url = mClient->base + "/services/rest/";
        // The same pairs go encoded into the body and plain to the signer, which encodes them
        // itself. The two must agree or the service rejects the signature.
        const Arguments form = methodArguments(method, arguments);
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = formEncode(form);
        start(std::move(request), form, false);
    }

    // Builds a multipart body with the text fields first and the photo last. No answer shape is
    // set, since an upload's XML answer takes its own path through uploaded.
    void uploadImage(std::string data, const std::string& suggestedFilename, const std::string& mimeType,
                     const Arguments& arguments) override {
        HttpRequest request;
        request.method = "POST";
        request.url = mClient->base + "/services/upload/";
        const std::string boundary = vnOnlineFormBoundary();
        std::string body;
        for (const auto& [name, value] : arguments)
            body += "--" + boundary + "\r\n" + vnOnlineFormPartHeader(name) + value + "\r\n";
        body += "--" + boundary + "\r\n" +
                vnOnlineFormPartHeader("photo", suggestedFilename.empty() ? "photo" : suggestedFilename,
                                       mimeType.empty() ? "application/octet-stream" : mimeType);
        body += data;
        // The line break before the closing boundary belongs to the boundary, not to the photo's
        // bytes.
        body += "\r\n--" + boundary + "--\r\n";
        request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
        request.body = std::move(body);
        // The text fields are signed, the photo is not.
        start(std::move(request), arguments, true);
    }

    // Ends the call without telling the delegate. Raising the generation makes callbacks already
    // queued for the old call return at once.
    void cancel() override {
        if (mCall) mClient->http.cancel(mCall);
        mCall = 0;
        if (mTimer) mClient->loop.removeTimer(mTimer);
        mTimer = 0;
        mPendingFailure = false;
        ++mGeneration;
    }

private:
    static Arguments methodArguments(const std::string& method, const Arguments& arguments) {
        Arguments all{{"method", method}};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Asks for plain JSON, not JSON wrapped in a JavaScript function call, which the parser
        // could not read.
        all.emplace_back("format", "json");
        all.emplace_back("nojsoncallback", "1");
        return all;
    }

    // Every call passes through here once its method, address and body are final, since the
    // signature covers the first two and the form.
    void start(HttpRequest request, const Arguments& signedForm, bool upload) {
        cancel();
        // Read after cancel, which raises it: going from 4 to 5, the callbacks must capture 5 or
        // they would all count as outdated.
        const unsigned generation = mGeneration;
        if (mClient->key.empty() || mClient->secret.empty()) {
            // Answered on the next pass, as every answer is.
            mPendingFailure = true;
            const std::shared_ptr<bool> alive = mAlive;
            mClient->loop.post([this, alive, generation] {
                if (!*alive || generation != mGeneration) return;
                mPendingFailure = false;
                fail(vnPhotoSharingError{0, 0, kNoKey});
            });
            return;
        }
        request.headers.emplace_back("Authorization",
                                     mClient->signer(mClient->token, mClient->tokenSecret)
                                         .authorization(request.method, request.url, signedForm));
        const std::shared_ptr<bool> alive = mAlive;
        mCall = mClient->send(
            request,
            [this, alive, generation, upload](int status, const std::string& body,
                                              const std::string* failure) {
                // The alive flag is tested first, because once the request is destroyed even
                // reading mGeneration would touch freed memory.
                if (!*alive || generation != mGeneration) return;
                finished(status, body, failure, upload);
            },
            [this, alive, generation](long long sent, long long total) {
                if (!*alive || generation != mGeneration || !mDelegate) return;
                mDelegate->photoSharingRequestDidSendBytes(*this, sent, total);
            });
        // Zero or less means no time limit. The timer covers the whole call, and progress does not
        // extend it.
        if (mTimeout > 0)
            mTimer = mClient->loop.addTimer(mTimeout, false, [this, alive, generation] {
                if (!*alive || generation != mGeneration) return;
                mTimer = 0;
                // Cancelling first stops a late answer from following the timeout, and leaves the
                // request idle when the delegate hears of it.
                cancel();
                fail(vnPhotoSharingError{0, 0, "the request timed out"});
            });
    }

    void finished(int status, const std::string& body, const std::string* failure, bool upload) {
        // Cleared before the delegate is told, so isRunning is false inside its callback and it
        // may start the next call there.
        mCall = 0;
        // Otherwise the timer could still report a timeout for a call that has been answered.
        if (mTimer) mClient->loop.removeTimer(mTimer);
        mTimer = 0;
        if (failure) {
            fail(vnPhotoSharingError{0, 0, *failure});
            return;
        }
        if (upload) return uploaded(status, body);
        // A call's JSON answer, judged by the one model: Flickr refuses with
        // {"stat": "fail", "code": N, "message": TEXT}.
        Value reply;
        std::string fault =
            vnOnlineJudgeAnswer(mClient->base, status, body, mAnswer, reply, "message", "code");
        // Flickr can refuse with HTTP status 200, so only a stat of "ok" counts as success; a
        // missing stat is a refusal as well.
        if (fault.empty() && reply["stat"].string() != "ok")
            fault = vnOnlineRefusal(mClient->base, reply["message"].string());
        if (fault.empty()) return complete(reply);
        Value said;
        // The service's own error number, read from the body separately from the verdict; 0 when
        // the body does not parse as JSON.
        const int code = vnOnlineParseJSON(body, said) ? int(said["code"].number()) : 0;
        fail(vnPhotoSharingError{status, code, fault});
    }

    void uploaded(int status, const std::string& body) {
        std::string photo;
        int code = 0;
        const std::string fault = vnPhotoSharingJudgeUpload(mClient->base, status, body, photo, code);
        if (!fault.empty()) return fail(vnPhotoSharingError{status, code, fault});
        // The photo's id is wrapped in a dictionary, so the delegate gets the same kind of value
        // from an upload as from a JSON call.
        Value::Dictionary reply;
        reply["photoid"] = Value(photo);
        complete(Value(std::move(reply)));
    }

    void complete(const Value& reply) {
        if (mDelegate) mDelegate->photoSharingRequestDidComplete(*this, reply);
    }
    void fail(const vnPhotoSharingError& error) {
        if (mDelegate) mDelegate->photoSharingRequestDidFail(*this, error);
    }

    std::shared_ptr<vnHttpPhotoSharingClient::Impl> mClient;
    // Not owned. It may be null, in which case results are dropped; otherwise it must outlive the
    // request or its last callback.
    vnPhotoSharingRequestDelegate* mDelegate;
    // Read when a call starts, so a change does not affect one already running.
    double mTimeout = 0;
    // What the method's answer must hold.
    vnOnlineShape mAnswer;
    HttpClient::RequestId mCall = 0;
    vnPlatform::RunLoop::TimerId mTimer = 0;
    bool mPendingFailure = false;
    // Each call's answers check that no later call or cancel replaced it.
    unsigned mGeneration = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

}  // namespace

vnHttpPhotoSharingClient::vnHttpPhotoSharingClient(vnPlatform::RunLoop& loop,
                                                   vnPlatform::SecretStore& secrets,
                                                   const vnPlatform::UserDefaults& defaults,
                                                   vnPlatform::NotificationCenter& notifications)
    : mImpl(std::make_shared<Impl>(loop, secrets, notifications)) {
    // The user defaults can point the client at another host; token addresses, calls and uploads
    // are all built on this base.
    mImpl->base = trimmedBase(defaults.contains("FlickrBaseURL") ? defaults.getString("FlickrBaseURL")
                                                                 : std::string("https://www.flickr.com"));
    // Restores the authorisation of an earlier run, so hasAuthToken can be true before any
    // sign-in. Nothing is sent to check it.
    mImpl->token = secrets.get(kTokenKey);
    mImpl->tokenSecret = secrets.get(kTokenSecretKey);
    mImpl->user = secrets.get(kUsernameKey);
    // Half an authorisation is none.
    if (mImpl->token.empty() || mImpl->tokenSecret.empty()) {
        mImpl->token.clear();
        mImpl->tokenSecret.clear();
    }
}

// Only the sign-in ends here, which also releases the listener's hold on the loop. Requests keep
// their share of Impl and may go on.
vnHttpPhotoSharingClient::~vnHttpPhotoSharingClient() { mImpl->endSignIn(); }

// Applies to signatures made from now on; a kept token stays, although the service ties it to the
// key it was granted under.
void vnHttpPhotoSharingClient::setKey(const std::string& key, const std::string& secret) {
    mImpl->key = key;
    mImpl->secret = secret;
}

const std::string& vnHttpPhotoSharingClient::baseAddress() const { return mImpl->base; }

bool vnHttpPhotoSharingClient::hasAuthToken() const { return !mImpl->token.empty(); }

std::string vnHttpPhotoSharingClient::username() const {
    // The constructor may drop half an authorisation and leave the name behind, so the name is
    // given out only along with a token.
    return hasAuthToken() ? mImpl->user : std::string();
}

bool vnHttpPhotoSharingClient::isAwaitingSignIn() const { return mImpl->loopback.isListening(); }

// Calls done with the address to show and no problem, or with an empty address and the reason. A
// sign-in already under way is abandoned first.
void vnHttpPhotoSharingClient::requestSignInAddress(const std::string& permission, AddressHandler done) {
    Impl& d = *mImpl;
    d.endSignIn();
    const std::shared_ptr<bool> alive = d.alive;
    // For refusals found before anything is sent: they are posted, so done does not run while the
    // caller is still inside this method.
    const auto refuse = [&d, alive, done](const std::string& problem) {
        d.endSignIn();
        d.loop.post([alive, done, problem] {
            if (*alive) done({}, problem);
        });
    };
    if (d.key.empty() || d.secret.empty()) return refuse(kNoKey);
    std::string problem;
    // The listener has to run before the request is signed, because the callback address sent with
    // it contains the port just assigned.
    if (!d.loopback.start([&d](const std::string& target) { d.returned(target); }, problem))
        return refuse(problem);
    HttpRequest request;
    request.method = "POST";
    request.url = d.base + "/services/oauth/request_token";
    // No token exists yet, so this step is signed with the application's key and secret alone.
    request.headers = {
        {"Authorization", d.signer({}, {}).authorization("POST", request.url, {},
                                                         {{"oauth_callback", d.loopback.address()}})}};
    d.signInCall = d.send(request, [&d, permission, done](int status, const std::string& body,
                                                          const std::string* failure) {
        d.signInCall = 0;
        const std::string token = vnOnlineQueryValue(body, "oauth_token");
        const std::string secret = vnOnlineQueryValue(body, "oauth_token_secret");
        // The confirmation is OAuth 1.0a's sign that the service took the callback address;
        // without it the browser's return could not be relied on.
        if (failure || status != 200 || token.empty() || secret.empty() ||
            vnOnlineQueryValue(body, "oauth_callback_confirmed") != "true") {
            // Closes the listener before done runs, so a caller that tries again from inside done
            // starts afresh.
            d.endSignIn();
            done({},
                 "the Flickr sign-in could not start: " +
                     (failure ? *failure
                              : "the service gave no request token (HTTP " + std::to_string(status) + ")"));
            return;
        }
        // Stored before the address is given out, because returned compares the browser's token
        // with it.
        d.requestToken = token;
        d.requestTokenSecret = secret;
        done(d.base + "/services/oauth/authorize?oauth_token=" + vnOnlinePercentEncode(token) +
                 "&perms=" + vnOnlinePercentEncode(permission),
             {});
    });
}

// Forgets the authorisation here only; the service is not told. Memory and store are both cleared,
// or the next run would restore the token.
void vnHttpPhotoSharingClient::signOut() {
    Impl& d = *mImpl;
    d.endSignIn();
    d.token.clear();
    d.tokenSecret.clear();
    d.user.clear();
    d.secrets.remove(kTokenKey);
    d.secrets.remove(kTokenSecretKey);
    d.secrets.remove(kUsernameKey);
}

std::unique_ptr<vnPhotoSharingRequest> vnHttpPhotoSharingClient::makeRequest(
    vnPhotoSharingRequestDelegate* delegate) {
    return std::make_unique<vnHttpPhotoSharingRequest>(mImpl, delegate);
}

}  // namespace vnOnline
