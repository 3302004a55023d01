/*
 * Talks to a YouTube-style web service: it fetches a feed as JSON and uploads a video file as a
 * multipart form. Both calls hand back a ticket at once and then run in two stages under that
 * ticket, first a sign-in that yields a token, then the request itself, and the handler given by
 * the caller gets either a value or an error. The map of running tickets is the shared state that
 * ties this together: an answer whose ticket is no longer in it is dropped, which is how
 * cancelling works. Credentials and the developer key have to be set before a call if the call is
 * to carry them.
 */
#include "Online/vnVideoSharingClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnShareAnswers.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"

namespace vnOnline {

namespace {

// Name under which a fresh sign-in token is put in the secret store. Requests take their token
// from memory.
constexpr const char* kTokenKey = "YouTubeToken";

// The video file, read as the connection takes it.
struct StreamedFile {
    // Owned: the destructor closes it, so the object is shared by pointer and not copied. -1 means
    // nothing was opened.
    int fd = -1;
    // The form text before and after the video's bytes. Both must be complete before the request
    // starts, because length() is announced then.
    std::string head, tail;
    // Size of the file when it was opened. A file that grows afterwards is still sent only up to
    // this many bytes.
    long long size = 0;
    long long offset = 0;  // into head + file + tail
    ~StreamedFile() {
        if (fd >= 0) ::close(fd);
    }
    long long length() const { return (long long)head.size() + size + (long long)tail.size(); }
    // Copies the next bytes of head, file and tail into out and returns how many, 0 at the end, or
    // -1 on a read failure. One call can cross the borders: with head 200, file 1000, tail 50 and
    // room 500, full reads give 200 + 300, then 500, then 200 + 50, then 0.
    long long fill(char* out, std::size_t room) {
        long long written = 0;
        while (written < (long long)room && offset < length()) {
            const long long headSize = (long long)head.size();
            if (offset < headSize) {
                const long long n = std::min<long long>(headSize - offset, (long long)room - written);
                std::memcpy(out + written, head.data() + offset, size_t(n));
                written += n;
                offset += n;
            } else if (offset < headSize + size) {
                const long long want =
                    std::min<long long>(headSize + size - offset, (long long)room - written);
                // The descriptor's own position supplies the place in the file. It stays in step
                // with offset because the file is read nowhere else and offset grows by exactly
                // what was read.
                const ssize_t got = ::read(fd, out + written, size_t(want));
                // A signal interrupted the read before any byte came, so the same read is tried
                // again.
                if (got < 0 && errno == EINTR) continue;
                // The file shrank or broke: the request fails rather than
                // send a video cut short.
                if (got <= 0) return written > 0 ? written : -1;
                written += got;
                offset += got;
            } else {
                // Head and file are used up, so offset less their sizes is the place in the tail.
                // With head 200 and file 1000, offset 1210 is tail byte 10.
                const long long at = offset - headSize - size;
                const long long n =
                    std::min<long long>((long long)tail.size() - at, (long long)room - written);
                std::memcpy(out + written, tail.data() + at, size_t(n));
                written += n;
                offset += n;
            }
        }
        return written;
    }
};

}  // namespace

// State behind the client, and the two steps its calls are built from: signIn, which gets a token
// if needed, and start, which runs one HTTP request for a ticket.
struct vnHttpVideoSharingClient::Impl {
    vnPlatform::RunLoop& loop;
    vnPlatform::SecretStore& secrets;
    vnPlatform::HttpClient http;
    // Kept without a trailing slash, since paths beginning with a slash are appended to it.
    std::string base;
    std::string user, password, key;
    // Emptied when either credential changes or the server answers a sign-in without a usable
    // token, so it never belongs to another user.
    std::string token;  // for user and password as set
    // Counts from 1, which leaves 0 free for callers to mean that no request is under way.
    Ticket nextTicket = 1;
    // The request each ticket waits on now.
    std::map<Ticket, vnPlatform::HttpClient::RequestId> running;
    // Closures posted to the run loop can outlive this object. They hold a copy of this pointer
    // and look at the flag before touching any member.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Impl(vnPlatform::RunLoop& runLoop, vnPlatform::SecretStore& store)
        : loop(runLoop), secrets(store), http(runLoop) {}
    ~Impl() { *alive = false; }

    using Done = std::function<void(int status, const std::string& body, const std::string* failure)>;

    // Runs one request for the ticket and calls done with the status and whole body, or with
    // status 0 and a failure text. The failure pointer is valid only during the call. With a file
    // the body is streamed from it, otherwise the request's own body is sent.
    void start(Ticket ticket, const vnPlatform::HttpRequest& request, Done done,
               std::shared_ptr<StreamedFile> file = nullptr, ProgressHandler progress = nullptr) {
        // Shared by the handlers below, which collect the answer piece by piece until finish hands
        // it over.
        auto status = std::make_shared<int>(0);
        auto body = std::make_shared<std::string>();
        vnPlatform::HttpHandlers handlers;
        handlers.response = [status](const vnPlatform::HttpResponse& r) { *status = r.status; };
        // The size is tested before appending, so the body can pass 16 MiB by part of one piece;
        // later pieces are discarded.
        handlers.data = [body](std::string_view bytes) {
            // An answer is a small document; a runaway one is cut.
            if (body->size() < 16 * 1024 * 1024) body->append(bytes);
        };
        if (progress) handlers.bodyProgress = progress;
        // Erasing the ticket first does two things: a cancelled ticket ends here in silence, and
        // done is free to start the next request under the same ticket.
        handlers.fail = [this, ticket, done](const std::string& message) {
            if (!running.erase(ticket)) return;
            done(0, {}, &message);
        };
        handlers.finish = [this, ticket, done, status, body] {
            if (!running.erase(ticket)) return;
            done(*status, *body, nullptr);
        };
        vnPlatform::HttpClient::RequestId id = 0;
        if (file) {
            id = http.startStreaming(
                request, [file](char* out, std::size_t size) { return file->fill(out, size); },
                file->length(), std::move(handlers));
        } else {
            id = http.start(request, std::move(handlers));
        }
        // The handlers act only on a ticket found in this map, so the entry must be there before
        // the first of them reports an end.
        running[ticket] = id;
    }

    // Adds what is known: without a token the request goes out anonymously, and without a
    // developer key that header is left out. The version header is sent regardless.
    void addAuthorisation(vnPlatform::HttpRequest& request) const {
        if (!token.empty()) request.headers.emplace_back("Authorization", "GoogleLogin auth=" + token);
        if (!key.empty()) request.headers.emplace_back("X-GData-Key", "key=" + key);
        request.headers.emplace_back("GData-Version", "2");
    }

    // Signs in with the credentials when there are some and then runs next;
    // fail tells why it could not.
    void signIn(Ticket ticket, bool force, std::function<void()> next,
                std::function<void(const vnVideoSharingError&)> fail) {
        // No sign-in is needed without credentials, or when a token is held and force is off. next
        // is still posted rather than called, so the caller has its ticket before any handler
        // runs. The 0 stored for the ticket means it waits on the loop and not on a request.
        if (user.empty() || password.empty() || (!force && !token.empty())) {
            running[ticket] = 0;
            const std::shared_ptr<bool> stillAlive = alive;
            loop.post([this, stillAlive, ticket, next] {
                if (!*stillAlive || !running.count(ticket)) return;
                running.erase(ticket);
                next();
            });
            return;
        }
        if (!vnOnlineMaySendCredentials(base)) {
            // Never in clear over the network.
            running[ticket] = 0;
            const std::string host = vnOnlineHostOf(base);
            const std::shared_ptr<bool> stillAlive = alive;
            loop.post([this, stillAlive, ticket, fail, host] {
                if (!*stillAlive || !running.erase(ticket)) return;
                fail(vnVideoSharingError{0, "the password is sent only over https, and " + host + " is not"});
            });
            return;
        }
        vnPlatform::HttpRequest request;
        request.method = "POST";
        request.url = base + "/accounts/ClientLogin";
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = "Email=" + vnOnlinePercentEncode(user) + "&Passwd=" + vnOnlinePercentEncode(password) +
                       "&service=youtube&source=Lumetra";
        start(ticket, request,
              [this, next, fail, address = request.url](int status, const std::string& body,
                                                        const std::string* failure) {
                  // No answer came, so nothing was learnt about the credentials and a token held
                  // from before stays.
                  if (failure) {
                      fail(vnVideoSharingError{0, *failure});
                      return;
                  }
                  std::string found, error;
                  size_t at = 0;
                  // Reads the answer as lines of the form name=value. A last line without a
                  // newline counts too: for "Error=Bad" find gives npos, end becomes 9, and at
                  // becomes 10, which ends the loop. If a name repeats, the last one wins.
                  while (at < body.size()) {
                      const size_t end = std::min(body.find('\n', at), body.size());
                      const std::string line = body.substr(at, end - at);
                      if (line.rfind("Auth=", 0) == 0) found = line.substr(5);
                      if (line.rfind("Error=", 0) == 0) error = line.substr(6);
                      at = end + 1;
                  }
                  while (!found.empty() && (found.back() == '\r' || found.back() == ' ')) found.pop_back();
                  // The token is going to be placed in a request header, so one that fails the
                  // check is refused here, even with status 200.
                  if (status == 200 && !found.empty() && !vnOnlineIsToken(found)) {
                      token.clear();
                      fail(vnVideoSharingError{status, "the sign-in token from " + vnOnlineHostOf(address) +
                                                           " is not printable text"});
                      return;
                  }
                  // Three cases get their own text: 403 is a refused name or password, 200 without
                  // an "Auth=" line is an answer lacking a token, and any other status is
                  // described together with the server's "Error=" value.
                  if (status != 200 || found.empty()) {
                      token.clear();
                      fail(vnVideoSharingError{
                          status, status == 403
                                      ? vnOnlineHostOf(address) + " did not accept the user name or password"
                                  : status == 200 ? "the answer from " + vnOnlineHostOf(address) +
                                                        " holds no sign-in token"
                                                  : vnOnlineStatusFault(address, status, error)});
                      return;
                  }
                  // Must be set before next runs, because next builds its headers from it. Failing
                  // to store the token is only logged, and the call goes on with the copy in
                  // memory.
                  token = found;
                  if (!secrets.set(kTokenKey, token))
                      vnPlatform::Log::problem("YouTube: the sign-in token could not be kept");
                  next();
              });
    }
};

// Takes the service address from the user default "YouTubeBaseURL" if it is set, otherwise the
// built-in one. All trailing slashes are removed so that joined paths have a single slash.
vnHttpVideoSharingClient::vnHttpVideoSharingClient(vnPlatform::RunLoop& loop,
                                                   vnPlatform::SecretStore& secrets,
                                                   const vnPlatform::UserDefaults& defaults)
    : mImpl(std::make_unique<Impl>(loop, secrets)) {
    std::string base = defaults.contains("YouTubeBaseURL") ? defaults.getString("YouTubeBaseURL")
                                                           : std::string("https://gdata.youtube.com");
    while (!base.empty() && base.back() == '/') base.pop_back();
    mImpl->base = base;
}

// Defined here and not in the class because destroying the unique_ptr needs the complete Impl.
vnHttpVideoSharingClient::~vnHttpVideoSharingClient() = default;

const std::string& vnHttpVideoSharingClient::baseAddress() const { return mImpl->base; }

// Credentials count only as a pair: a user name with an empty password is stored as no credentials
// at all. Setting the same pair again keeps the token, so a following upload needs no new sign-in.
void vnHttpVideoSharingClient::setUserCredentials(const std::string& user, const std::string& password) {
    Impl& d = *mImpl;
    const bool both = !user.empty() && !password.empty();
    const std::string newUser = both ? user : std::string();
    const std::string newPassword = both ? password : std::string();
    if (newUser != d.user || newPassword != d.password) d.token.clear();
    d.user = newUser;
    d.password = newPassword;
}

void vnHttpVideoSharingClient::setDeveloperKey(const std::string& key) { mImpl->key = key; }

// The user name is percent-encoded because it becomes one segment of the path.
std::string vnHttpVideoSharingClient::uploadsFeedAddress(const std::string& user) const {
    return mImpl->base + "/feeds/api/users/" + vnOnlinePercentEncode(user) + "/uploads";
}

// Uploads are posted to the same address the feed is read from; the HTTP method tells the two
// apart.
std::string vnHttpVideoSharingClient::uploadAddress(const std::string& user) const {
    return uploadsFeedAddress(user);
}

// Signs in, then gets the feed. done receives the feed and a null error, or an empty value and an
// error that is valid only during the call. Without credentials the feed is requested anonymously.
vnVideoSharingClient::Ticket vnHttpVideoSharingClient::fetchFeed(const std::string& address,
                                                                 FeedHandler done) {
    Impl& d = *mImpl;
    const Ticket ticket = d.nextTicket++;
    const auto fail = [done](const vnVideoSharingError& error) { done(vnPlatform::Value(), &error); };
    // Fetching the feed is how credentials are checked: always sign in anew.
    d.signIn(
        ticket, true,
        [&d, ticket, address, done, fail] {
            vnPlatform::HttpRequest request;
            // Extends a query that is already there: an address ending in "/uploads" gets
            // "?alt=json", one ending in "?a=1" gets "&alt=json".
            request.url = address + (address.find('?') == std::string::npos ? "?" : "&") + "alt=json";
            d.addAuthorisation(request);
            d.start(ticket, request,
                    [done, fail, address = request.url](int status, const std::string& body,
                                                        const std::string* failure) {
                        if (failure) return fail(vnVideoSharingError{0, *failure});
                        vnPlatform::Value feed;
                        // An empty fault means the answer was accepted and feed is filled. The
                        // status goes along with a fault so the caller can tell a server's refusal
                        // from status 0, where no answer came.
                        const std::string fault =
                            vnOnlineJudgeAnswer(address, status, body, vnShareAnswers::kYouTubeFeed, feed);
                        if (!fault.empty()) return fail(vnVideoSharingError{status, fault});
                        done(feed, nullptr);
                    });
        },
        fail);
    return ticket;
}

// Uploads one video, reusing a token held from an earlier sign-in. The entry is copied into the
// closure, since the caller's object may be gone by the time the sign-in ends.
vnVideoSharingClient::Ticket vnHttpVideoSharingClient::insertEntry(const vnVideoUploadEntry& entry,
                                                                   const std::string& address,
                                                                   ProgressHandler progress,
                                                                   EntryHandler done) {
    Impl& d = *mImpl;
    const Ticket ticket = d.nextTicket++;
    const auto fail = [done](const vnVideoSharingError& error) { done(vnPlatform::Value(), &error); };
    d.signIn(
        ticket, false,
        [&d, ticket, entry, address, progress, done, fail] {
            // Opened only after the sign-in, so a refused or cancelled one never touches the file.
            // On an early return the last pointer to it closes the descriptor.
            auto file = std::make_shared<StreamedFile>();
            file->fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            // Only a regular file is accepted, because the request's length is announced up front
            // and needs a size that fstat can give.
            if (file->fd < 0 || ::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                const std::string why = file->fd < 0 ? std::strerror(errno) : "not a file";
                return fail(vnVideoSharingError{0, "cannot read the video " + entry.path + ": " + why});
            }
            file->size = info.st_size;
            const nlohmann::json details = {{"title", entry.title},
                                            {"description", entry.description},
                                            {"category", entry.category},
                                            {"private", entry.isPrivate},
                                            {"keywords", entry.keywords}};
            const std::string boundary = vnOnlineFormBoundary();
            // The form has two parts: the details as JSON, then the video. The head ends right
            // after the video part's header, so the file's bytes follow directly.
            file->head = "--" + boundary + "\r\n" + vnOnlineFormPartHeader("entry", {}, "application/json") +
                         details.dump() + "\r\n--" + boundary + "\r\n" +
                         vnOnlineFormPartHeader("video", entry.slug, entry.mimeType);
            // The line break before the dashes belongs to the boundary and not to the video, and
            // the two closing dashes end the form.
            file->tail = "\r\n--" + boundary + "--\r\n";
            vnPlatform::HttpRequest request;
            request.method = "POST";
            request.url = address;
            // Must name the same boundary as head and tail, or the server cannot split the form.
            request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                               {"Slug", vnOnlinePercentEncode(entry.slug)}};
            d.addAuthorisation(request);
            d.start(
                ticket, request,
                [done, fail, address](int status, const std::string& body, const std::string* failure) {
                    if (failure) return fail(vnVideoSharingError{0, *failure});
                    vnPlatform::Value stored;
                    const std::string fault =
                        vnOnlineJudgeAnswer(address, status, body, vnShareAnswers::kYouTubeUpload, stored);
                    if (!fault.empty()) return fail(vnVideoSharingError{status, fault});
                    done(stored, nullptr);
                },
                file, progress);
        },
        fail);
    return ticket;
}

// Ends a ticket without calling its handler. An unknown or finished ticket is ignored. A ticket
// stored with 0 has no request to stop; removing it is enough, because the posted closure looks
// for it and returns.
void vnHttpVideoSharingClient::cancel(Ticket ticket) {
    const auto found = mImpl->running.find(ticket);
    if (found == mImpl->running.end()) return;
    if (found->second) mImpl->http.cancel(found->second);
    mImpl->running.erase(found);
}

}  // namespace vnOnline
