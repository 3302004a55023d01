/*
 * Talks to Dropbox over the run loop's HTTP client, with every request signed by OAuth. A file or
 * account call makes a Pending job and gives it to send, which keeps it under the request's id;
 * the HTTP callbacks find it there, and finished or failed passes the outcome to the delegate
 * through later. Signing in is a chain of its own: request token, browser page, return to a
 * loopback address, access token, secret store. The two meet in the token pair, which the sign-in
 * sets and signedRequest uses.
 */
#include "Online/vnCloudStorageClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnOnlineLoopback.h"
#include "Online/vnOnlineOAuth.h"
#include "Online/vnShareAnswers.h"
#include "Online/vnSocialNetworkClient.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"

using vnPlatform::Log;

namespace vnOnline {

namespace {

// The names of the token pair in the secret store; under other names a sign-in kept from an
// earlier run would not be found.
constexpr const char* kTokenKey = "DropboxToken";
constexpr const char* kTokenSecretKey = "DropboxTokenSecret";

// A service path as an address's path: each component escaped, the
// slashes kept, always from the root.
std::string encodedPath(const std::string& path) {
    // Empty components are skipped, so "a//b/" becomes "/a/b" and an empty path becomes "/". When
    // no slash is left, the part runs to the end and at becomes size + 1, which ends the loop.
    std::string out;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (!part.empty()) {
            // Appended in two steps: g++ 12 warns falsely (-Wrestrict) on "/" + temporary.
            out += '/';
            out += vnOnlinePercentEncode(part);
        }
        at = slash + 1;
    }
    return out.empty() ? "/" : out;
}

// Exactly one slash joins the two: "/docs//" and "a.txt" give "/docs/a.txt", and the root "/"
// gives "/a.txt".
std::string joinedPath(const std::string& folder, const std::string& name) {
    std::string out = folder;
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out + "/" + name;
}

std::string systemError(int code) { return std::strerror(code); }

}  // namespace

// The state behind the public class. The HTTP, loopback and panel callbacks capture its address,
// so it must stay in one place while they exist.
struct vnHttpCloudStorageClient::Impl {
    enum class Kind { AccountInfo, Metadata, Upload, Download };

    // One request, from its start until the delegate has been told. It is shared because a call
    // posted by later still holds it after its entry has left the map.
    struct Pending {
        Kind kind;
        std::string path;       // the service path
        std::string localPath;  // uploads and downloads
        // Stays 0 until a response arrives.
        int status = 0;
        // The length the answer announces; at 0 or below no progress is told.
        long long expected = -1;
        long long received = 0;
        std::string reply;
        int fd = -1;  // the download's file, once the answer is good
        // Set by cancelFileLoad, so that calls already posted for the job say nothing.
        bool cancelled = false;
        // Closes the download's file and, unless it arrived whole, removes
        // what was written of it.
        void drop() {
            // An open fd is also the mark of a partial file. finished sets it to -1 after a good
            // close, so a download that arrived whole is not removed here.
            if (fd < 0) return;
            ::close(fd);
            fd = -1;
            ::unlink(localPath.c_str());
        }
        ~Pending() { drop(); }
    };

    vnPlatform::RunLoop& loop;
    vnPlatform::SecretStore& secrets;
    vnPlatform::HttpClient http;
    std::string base, key, secret;
    std::string token, tokenSecret;
    vnCloudStorageDelegate* delegate = nullptr;
    Opener opener = &vnHttpSocialNetworkClient::openInBrowser;
    // The jobs under way. An entry is taken out before its outcome is told, so a callback that
    // still comes finds no job and does nothing.
    std::map<vnPlatform::HttpClient::RequestId, std::shared_ptr<Pending>> pending;

    // The sign-in under way.
    vnOnlineLoopback loopback;
    std::shared_ptr<vnPlatform::AlertView> panel;
    // The temporary pair of the running sign-in; while requestToken is empty, returned ignores
    // whatever arrives.
    std::string requestToken, requestSecret;
    // 0 while no token request is running.
    vnPlatform::HttpClient::RequestId signInRequest = 0;
    bool signingIn = false;

    // Posted calls hold a copy of this pointer; it outlives the object and turns false in the
    // destructor, so they can tell that the object is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Impl(vnPlatform::RunLoop& runLoop, vnPlatform::SecretStore& store)
        : loop(runLoop), secrets(store), http(runLoop), loopback(runLoop) {}
    ~Impl() {
        *alive = false;
        closePanel();
    }

    // The token pair is a parameter because the sign-in signs with none at first and then with the
    // temporary pair, while other requests use the kept one. extra carries further OAuth
    // parameters, such as the verifier.
    std::string authorization(const std::string& method, const std::string& url, const std::string& withToken,
                              const std::string& withSecret,
                              const vnOnlineOAuthSigner::Parameters& extra = {}) {
        vnOnlineOAuthSigner signer(key, secret);
        signer.setToken(withToken, withSecret);
        return signer.authorization(method, url, {}, extra);
    }

    // An OAuth signature covers the method and the address, so the address must be complete, query
    // included, when it comes here. Headers may be added afterwards, as uploadFile does with its
    // content type.
    vnPlatform::HttpRequest signedRequest(const std::string& method, const std::string& url) {
        vnPlatform::HttpRequest request;
        request.method = method;
        request.url = url;
        request.headers.emplace_back("Authorization", authorization(method, url, token, tokenSecret));
        return request;
    }

    // Tells the delegate on the next pass, never inside a callback of the
    // HTTP client, so the delegate may let the client go as it hears. Not
    // when the client, its delegate or (when given) the job went meanwhile.
    void later(std::function<void(vnCloudStorageDelegate&)> tell, std::shared_ptr<Pending> job = nullptr) {
        // The flag is tested before delegate, which is a member and can be read only while this
        // object exists. The delegate is read when the call runs, so one set in the meantime is
        // the one that hears.
        const std::shared_ptr<bool> stillAlive = alive;
        loop.post([this, stillAlive, tell, job] {
            if (!*stillAlive || !delegate || (job && job->cancelled)) return;
            tell(*delegate);
        });
    }

    // Why an answer that is no success failed: its status and the service's
    // own words, naming the host.
    std::string replyMessage(const std::string& reply, int status) const {
        if (!status) return "no answer";
        vnPlatform::Value answer;
        const bool parsed = vnOnlineParseJSON(reply, answer);
        // A reply that is not JSON adds no words of its own; the message then rests on the host
        // and the status.
        return vnOnlineStatusFault(base, status, parsed ? answer["error"].string() : std::string());
    }

    // Sends a request whose answer is a JSON document (uploads stream the
    // file at fd as the body).
    void send(const vnPlatform::HttpRequest& request, std::shared_ptr<Pending> job, int bodyFd = -1,
              long long bodySize = 0) {
        // The handlers need the id, but start returns it only after they were handed over, so they
        // share a cell that is filled afterwards. The job is entered in the map later still, so a
        // handler that ran before start returned would find nothing.
        auto id = std::make_shared<vnPlatform::HttpClient::RequestId>(0);
        vnPlatform::HttpHandlers handlers;
        handlers.response = [this, id](const vnPlatform::HttpResponse& r) {
            const auto found = pending.find(*id);
            if (found == pending.end()) return;
            Pending& p = *found->second;
            p.status = r.status;
            p.expected = r.contentLength();
            // Only a 200 opens the local file, so the text of an error answer never replaces a
            // file already there.
            if (p.kind == Kind::Download && r.status == 200) openDownload(*id, p);
        };
        handlers.data = [this, id](std::string_view bytes) {
            const auto found = pending.find(*id);
            if (found == pending.end()) return;
            Pending& p = *found->second;
            // The file is open only for a good download; JSON answers and error texts gather in
            // reply for finished to read.
            if (p.fd >= 0) {
                writeDownload(*id, p, bytes);
                return;
            }
            p.reply.append(bytes);
        };
        handlers.bodyProgress = [this, id](long long sent, long long total) {
            const auto found = pending.find(*id);
            // total is the divisor below, so it has to be positive; 50 of 200 bytes sent are told
            // as 0.25.
            if (found == pending.end() || total <= 0) return;
            const float fraction = float(double(sent) / double(total));
            const std::string local = found->second->localPath;
            later([fraction,
                   local](vnCloudStorageDelegate& d) { d.cloudStorageUploadProgress(fraction, local); },
                  found->second);
        };
        handlers.fail = [this, id](const std::string& message) {
            const auto found = pending.find(*id);
            if (found == pending.end()) return;
            // A reference of its own keeps the job alive once its entry is erased.
            const std::shared_ptr<Pending> ended = found->second;
            pending.erase(found);
            failed(ended, vnCloudStorageError{0, message, ended->path});
        };
        handlers.finish = [this, id] {
            const auto found = pending.find(*id);
            if (found == pending.end()) return;
            const std::shared_ptr<Pending> ended = found->second;
            pending.erase(found);
            finished(ended);
        };
        if (bodyFd >= 0) {
            // From here the descriptor belongs to this pointer. The body reader holds a copy, and
            // the file is closed when the last copy goes, however the request ends.
            const auto file = std::shared_ptr<int>(new int(bodyFd), [](int* fd) {
                ::close(*fd);
                delete fd;
            });
            *id = http.startStreaming(
                request,
                [file](char* out, std::size_t size) -> long long {
                    for (;;) {
                        // A signal that arrives before any byte was read gives -1 with EINTR,
                        // which says nothing about the file, so the read is repeated.
                        const ssize_t got = ::read(*file, out, size);
                        if (got < 0 && errno == EINTR) continue;
                        // A file that shrank or broke fails the request
                        // rather than store it cut short.
                        return got;
                    }
                },
                bodySize, std::move(handlers));
        } else {
            *id = http.start(request, std::move(handlers));
        }
        pending[*id] = std::move(job);
    }

    void openDownload(vnPlatform::HttpClient::RequestId id, Pending& p) {
        // O_TRUNC empties a file already there, and drop removes it if the download fails later,
        // so its former content is not kept.
        p.fd = ::open(p.localPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0666);
        if (p.fd >= 0) return;
        const vnCloudStorageError error{0, "cannot write " + p.localPath + ": " + systemError(errno), p.path};
        // abandon takes the job out of the map, which may end the life of p; neither this method
        // nor its caller may use p afterwards.
        abandon(id, error);
    }

    void writeDownload(vnPlatform::HttpClient::RequestId id, Pending& p, std::string_view bytes) {
        // write may take only part of what it is offered: if 600 of 1000 bytes are taken, the next
        // turn offers the other 400.
        while (!bytes.empty()) {
            const ssize_t wrote = ::write(p.fd, bytes.data(), bytes.size());
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                abandon(id, vnCloudStorageError{0, "cannot write " + p.localPath + ": " + systemError(errno),
                                                p.path});
                return;
            }
            bytes.remove_prefix(size_t(wrote));
            p.received += wrote;
        }
        // Without an announced length there is no fraction to tell. With 4000 bytes expected and
        // 1000 received it is 0.25, and the job goes along so that a cancelled load stays quiet.
        if (p.expected <= 0) return;
        const float fraction = float(double(p.received) / double(p.expected));
        const std::string local = p.localPath;
        later([fraction, local](vnCloudStorageDelegate& d) { d.cloudStorageLoadProgress(fraction, local); },
              pending[id]);
    }

    // Ends a request from inside its own callbacks with a failure.
    void abandon(vnPlatform::HttpClient::RequestId id, const vnCloudStorageError& error) {
        const auto found = pending.find(id);
        if (found == pending.end()) return;
        const std::shared_ptr<Pending> job = found->second;
        // Erased before the cancel, so that any callback the cancel might bring finds no job and
        // the failure is told once.
        pending.erase(found);
        http.cancel(id);
        failed(job, error);
    }

    // The common end of every sent request that fails. The partial file goes at once, the delegate
    // hears later; a status of 0 means that no answer from the service names the cause.
    void failed(const std::shared_ptr<Pending>& job, const vnCloudStorageError& error) {
        job->drop();
        const Kind kind = job->kind;
        later(
            [kind, error](vnCloudStorageDelegate& d) {
                // A 401 is told twice, first as a lost authorization and then as the failure of
                // the particular call. The delegate therefore has to outlive the first of the two.
                if (error.status == 401) d.cloudStorageAuthorizationFailed();
                switch (kind) {
                    case Kind::AccountInfo:
                        return d.cloudStorageLoadAccountInfoFailed(error);
                    case Kind::Metadata:
                        return d.cloudStorageLoadMetadataFailed(error);
                    case Kind::Upload:
                        return d.cloudStorageUploadFailed(error);
                    case Kind::Download:
                        return d.cloudStorageLoadFileFailed(error);
                }
            },
            job);
    }

    void finished(const std::shared_ptr<Pending>& job) {
        // A download with another status never opened its file, so reply holds the service's text
        // for the message.
        if (job->status != 200) {
            failed(job, vnCloudStorageError{job->status, replyMessage(job->reply, job->status), job->path});
            return;
        }
        if (job->kind == Kind::Download) {
            // Some write errors show only when the file is closed, so the result of close decides
            // whether the file counts as stored.
            if (job->fd >= 0 && ::close(job->fd) != 0) {
                // The reason is the close's, read before the removal may set errno again.
                const std::string why = systemError(errno);
                // Cleared before failed runs drop, which would otherwise close the same number
                // again, possibly another file's by then. drop then does nothing, so the removal
                // has to happen here.
                job->fd = -1;
                ::unlink(job->localPath.c_str());
                failed(job, vnCloudStorageError{0, "cannot write " + job->localPath + ": " + why, job->path});
                return;
            }
            // Marks the file as whole; otherwise the job's destructor would delete it through
            // drop.
            job->fd = -1;
            const std::string local = job->localPath;
            later([local](vnCloudStorageDelegate& d) { d.cloudStorageLoadedFile(local); }, job);
            return;
        }
        if (job->kind == Kind::Metadata) {
            vnCloudStorageMetadata metadata;
            int unfit = 0;
            // A non-empty fault fails the listing, while entries with unfit names only shorten it.
            if (const std::string fault = vnCloudStorageReadListing(job->reply, metadata, unfit);
                !fault.empty()) {
                failed(job, vnCloudStorageError{job->status, vnOnlineShapeFailure(base, fault), job->path});
                return;
            }
            if (unfit)
                Log::problem("Dropbox: " + std::to_string(unfit) + " entries of the folder " + metadata.path +
                             " have names that are not plain text and are not listed");
            later([metadata](vnCloudStorageDelegate& d) { d.cloudStorageLoadedMetadata(metadata); }, job);
            return;
        }
        // Account and upload answers share one check: the kind picks the form the reply must have,
        // and an empty fault means that it fits.
        vnPlatform::Value answer;
        const std::string fault = vnOnlineJudgeAnswer(
            base, job->status, job->reply,
            job->kind == Kind::AccountInfo ? vnShareAnswers::kDropboxAccount : vnShareAnswers::kDropboxStored,
            answer);
        if (!fault.empty()) {
            failed(job, vnCloudStorageError{job->status, fault, job->path});
            return;
        }
        // Metadata and Download have returned above, so only the other two cases do anything here.
        switch (job->kind) {
            case Kind::AccountInfo: {
                const std::string name = vnOnlineCleanText(answer["display_name"].string());
                later([name](vnCloudStorageDelegate& d) { d.cloudStorageLoadedAccountInfo(name); }, job);
                break;
            }
            case Kind::Metadata:
                break;
            case Kind::Upload: {
                const std::string stored = answer["path"].string();
                const std::string local = job->localPath;
                later(
                    [stored, local](vnCloudStorageDelegate& d) { d.cloudStorageUploadedFile(stored, local); },
                    job);
                break;
            }
            case Kind::Download:
                break;
        }
    }

    // The sign-in.

    void closePanel() {
        if (!panel) return;
        // The member is emptied and the handler taken off before the dismissal, which would
        // otherwise come back through the handler set in signIn as if the user had pressed Cancel.
        const std::shared_ptr<vnPlatform::AlertView> shown = std::move(panel);
        shown->setDismissHandler(nullptr);
        shown->dismiss(shown->cancelButtonIndex(), false);
    }

    // Brings a sign-in to rest at whatever stage it is, without telling the delegate. signIn calls
    // it first, so a second sign-in replaces the one under way.
    void stopSignIn() {
        if (signInRequest) http.cancel(signInRequest);
        signInRequest = 0;
        loopback.stop();
        requestToken.clear();
        requestSecret.clear();
        signingIn = false;
        closePanel();
    }

    // Cleans up before the delegate is told, so by then isSigningIn is false and a new attempt can
    // begin.
    void endSignIn(bool signedIn) {
        stopSignIn();
        later([signedIn](vnCloudStorageDelegate& d) {
            if (signedIn)
                d.cloudStorageDidSignIn();
            else
                d.cloudStorageSignInCancelled();
        });
    }

    // The delegate hears a failure as a cancelled sign-in; the reason goes to the log alone.
    void signInFailed(const std::string& why) {
        Log::problem("Dropbox sign-in failed: " + why);
        endSignIn(false);
    }

    // POSTs a token request signed with the given token; done has the
    // answer's form, or the failure.
    void tokenRequest(const std::string& path, const std::string& withToken, const std::string& withSecret,
                      const vnOnlineOAuthSigner::Parameters& extra,
                      std::function<void(const std::string& form)> done) {
        // Only one token request runs at a time, so it needs no Pending job, just its id in
        // signInRequest. done is called for a 200 only; any other status and a failed request end
        // the whole sign-in through signInFailed.
        vnPlatform::HttpRequest request;
        request.method = "POST";
        request.url = base + path;
        request.headers.emplace_back("Authorization",
                                     authorization("POST", request.url, withToken, withSecret, extra));
        auto status = std::make_shared<int>(0);
        auto reply = std::make_shared<std::string>();
        vnPlatform::HttpHandlers handlers;
        handlers.response = [status](const vnPlatform::HttpResponse& r) { *status = r.status; };
        handlers.data = [reply](std::string_view bytes) { reply->append(bytes); };
        handlers.fail = [this](const std::string& message) {
            // Zeroed first, so that stopSignIn does not cancel a request that has already ended.
            signInRequest = 0;
            signInFailed(message);
        };
        handlers.finish = [this, status, reply, done] {
            signInRequest = 0;
            if (*status != 200) return signInFailed(replyMessage(*reply, *status));
            done(*reply);
        };
        signInRequest = http.start(request, std::move(handlers));
    }

    void gotRequestToken(const std::string& form) {
        // The second step of the sign-in. Both halves are needed: the token goes into the
        // browser's address, the secret signs the exchange that follows.
        requestToken = vnOnlineQueryValue(form, "oauth_token");
        requestSecret = vnOnlineQueryValue(form, "oauth_token_secret");
        if (requestToken.empty() || requestSecret.empty())
            return signInFailed("the service gave no request token");
        if (!vnOnlineIsToken(requestToken) || !vnOnlineIsToken(requestSecret))
            return signInFailed("the service gave a request token that is not printable text");
        std::string problem;
        // The listener must run before the address is built: its own address becomes the callback,
        // and the browser may return to it as soon as the page has opened.
        if (!loopback.start([this](const std::string& target) { returned(target); }, problem))
            return signInFailed(problem);
        const std::string address = base +
                                    "/1/oauth/authorize?oauth_token=" + vnOnlinePercentEncode(requestToken) +
                                    "&oauth_callback=" + vnOnlinePercentEncode(loopback.address());
        // After this the sign-in rests until the browser comes back through returned or the user
        // cancels the panel.
        if (!opener(address, problem)) return signInFailed(problem);
    }

    void returned(const std::string& target) {
        // A target without a question mark has an empty query and so fails the token test below.
        const size_t question = target.find('?');
        const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
        // The test for an empty requestToken is needed because a missing value reads as empty too,
        // and two empty strings would match.
        if (requestToken.empty() || vnOnlineQueryValue(query, "oauth_token") != requestToken) {
            // Not ours: a stale or forged return is ignored, the sign-in waits on.
            Log::problem("Dropbox sign-in: a return without the expected token was ignored");
            return;
        }
        loopback.stop();
        // A refusal on the service's page ends the sign-in like a press of Cancel, with nothing
        // logged.
        if (vnOnlineQueryValue(query, "not_approved") == "true") return endSignIn(false);
        const std::string verifier = vnOnlineQueryValue(query, "oauth_verifier");
        vnOnlineOAuthSigner::Parameters extra;
        if (!verifier.empty()) extra.emplace_back("oauth_verifier", verifier);
        // The last step trades the temporary pair for the lasting one, so the request is signed
        // with the temporary pair.
        tokenRequest(
            "/1/oauth/access_token", requestToken, requestSecret, extra, [this](const std::string& form) {
                const std::string newToken = vnOnlineQueryValue(form, "oauth_token");
                const std::string newSecret = vnOnlineQueryValue(form, "oauth_token_secret");
                if (newToken.empty() || newSecret.empty())
                    return signInFailed("the service gave no access token");
                if (!vnOnlineIsToken(newToken) || !vnOnlineIsToken(newSecret))
                    return signInFailed("the service gave an access token that is not printable text");
                // Taken over only once both halves have passed, so a bad answer leaves an earlier
                // link as it was.
                token = newToken;
                tokenSecret = newSecret;
                // Both halves are written even when the first fails. A failure is only logged and
                // the sign-in still succeeds, since the pair in memory serves this run.
                const bool keptToken = secrets.set(kTokenKey, token);
                if (!secrets.set(kTokenSecretKey, tokenSecret) || !keptToken)
                    Log::problem("Dropbox sign-in: the access token could not be kept for the next run");
                endSignIn(true);
            });
    }
};

vnHttpCloudStorageClient::vnHttpCloudStorageClient(const std::string& key, const std::string& secret,
                                                   vnPlatform::RunLoop& loop,
                                                   vnPlatform::SecretStore& secrets,
                                                   const vnPlatform::UserDefaults& defaults)
    : mImpl(std::make_unique<Impl>(loop, secrets)) {
    Impl& d = *mImpl;
    // A user default may put another address in place of the usual one. Trailing slashes are cut
    // because every path appended to it begins with one.
    d.base = defaults.contains("DropboxBaseURL") ? defaults.getString("DropboxBaseURL")
                                                 : std::string("https://api.dropbox.com");
    while (!d.base.empty() && d.base.back() == '/') d.base.pop_back();
    d.key = key;
    d.secret = secret;
    // When an earlier run kept both halves, the client is linked from the start, without a
    // sign-in.
    d.token = secrets.get(kTokenKey);
    d.tokenSecret = secrets.get(kTokenSecretKey);
}

// Defaulted here, where Impl is a complete type, as unique_ptr needs in order to delete it.
vnHttpCloudStorageClient::~vnHttpCloudStorageClient() = default;

void vnHttpCloudStorageClient::setOpener(Opener opener) { mImpl->opener = std::move(opener); }

const std::string& vnHttpCloudStorageClient::baseAddress() const { return mImpl->base; }

bool vnHttpCloudStorageClient::isSigningIn() const { return mImpl->signingIn; }

// Also applies to results already posted, since later reads the delegate only when the call runs;
// null silences them.
void vnHttpCloudStorageClient::setDelegate(vnCloudStorageDelegate* delegate) { mImpl->delegate = delegate; }

// Says only that both halves are at hand; whether the service still accepts them shows in the
// answer to the next request.
bool vnHttpCloudStorageClient::isLinked() const {
    return !mImpl->token.empty() && !mImpl->tokenSecret.empty();
}

// Forgets the pair in memory and in the store. Requests under way go on, as they were signed when
// they were made.
void vnHttpCloudStorageClient::unlink() {
    Impl& d = *mImpl;
    d.token.clear();
    d.tokenSecret.clear();
    d.secrets.remove(kTokenKey);
    d.secrets.remove(kTokenSecretKey);
}

void vnHttpCloudStorageClient::signIn() {
    Impl& d = *mImpl;
    d.stopSignIn();
    d.signingIn = true;
    d.panel = std::make_shared<vnPlatform::AlertView>(
        "Dropbox", "Sign in to Dropbox in your browser to let this application use your files.", "Cancel");
    // The user's Cancel. The panel is let go before endSignIn, so closePanel finds none and does
    // not dismiss it a second time.
    d.panel->setDismissHandler([&d](vnPlatform::ButtonPanel&, int) {
        d.panel = nullptr;
        d.endSignIn(false);
    });
    // A panel that cannot be shown does not stop the sign-in, which goes on in the browser without
    // it.
    if (!d.panel->show()) d.panel = nullptr;
    d.tokenRequest("/1/oauth/request_token", {}, {}, {},
                   [&d](const std::string& form) { d.gotRequestToken(form); });
}

void vnHttpCloudStorageClient::loadAccountInfo() {
    Impl& d = *mImpl;
    auto job = std::make_shared<Impl::Pending>();
    job->kind = Impl::Kind::AccountInfo;
    d.send(d.signedRequest("GET", d.base + "/1/account/info"), job);
}

void vnHttpCloudStorageClient::loadMetadata(const std::string& path) {
    Impl& d = *mImpl;
    auto job = std::make_shared<Impl::Pending>();
    job->kind = Impl::Kind::Metadata;
    job->path = path;
    d.send(d.signedRequest("GET", d.base + "/1/metadata/dropbox" + encodedPath(path) + "?list=true"), job);
}

void vnHttpCloudStorageClient::uploadFile(const std::string& name, const std::string& folder,
                                          const std::string& localPath) {
    Impl& d = *mImpl;
    auto job = std::make_shared<Impl::Pending>();
    job->kind = Impl::Kind::Upload;
    job->path = joinedPath(folder, name);
    job->localPath = localPath;
    // Opened before any request is made, so an unreadable file is reported without traffic.
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // fstat asks about the open descriptor, not the path, so the size and type are those of the
    // very file that will be sent.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::string why = fd < 0 ? systemError(errno) : "not a file";
        if (fd >= 0) ::close(fd);
        const vnCloudStorageError error{0, "cannot read " + localPath + ": " + why, job->path};
        d.later([error](vnCloudStorageDelegate& delegate) { delegate.cloudStorageUploadFailed(error); });
        return;
    }
    vnPlatform::HttpRequest request =
        d.signedRequest("PUT", d.base + "/1/files_put/dropbox" + encodedPath(job->path) + "?overwrite=true");
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    // send takes over fd and closes it; the size measured above becomes the size of the body.
    d.send(request, job, fd, info.st_size);
}

void vnHttpCloudStorageClient::loadFile(const std::string& path, const std::string& localPath,
                                        long long bytes) {
    Impl& d = *mImpl;
    if (localPath.empty()) {
        const vnCloudStorageError error{0, "there is no local file to write " + path + " to", path};
        d.later([error](vnCloudStorageDelegate& delegate) { delegate.cloudStorageLoadFileFailed(error); });
        return;
    }
    auto job = std::make_shared<Impl::Pending>();
    job->kind = Impl::Kind::Download;
    job->path = path;
    job->localPath = localPath;
    vnPlatform::HttpRequest request = d.signedRequest("GET", d.base + "/1/files/dropbox" + encodedPath(path));
    // A known size is itself the limit for the answer, and 0 counts as known; a negative one means
    // unknown and takes the general limit.
    request.mostBytes = bytes >= 0 ? bytes : kMostUnlistedBytes;
    d.send(request, job);
}

void vnHttpCloudStorageClient::cancelFileLoad(const std::string& path) {
    Impl& d = *mImpl;
    // Several loads of one service path may run at once into different files, and all of them end
    // here; an upload to the same path goes on.
    for (auto it = d.pending.begin(); it != d.pending.end();) {
        if (it->second->kind == Impl::Kind::Download && it->second->path == path) {
            d.http.cancel(it->first);
            // The delegate hears nothing of a cancelled load: the flag silences calls already
            // posted, and erasing the entry silences callbacks still to come.
            it->second->cancelled = true;
            it->second->drop();
            it = d.pending.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vnOnline
