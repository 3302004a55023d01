#pragma once

// HTTP requests driven by a RunLoop: libcurl's multi interface watches its
// sockets through the loop's I/O sources and its timeouts through the
// loop's timers, so every event arrives on the loop's thread and no thread
// is started. Per request the events come in this order: the response
// (status and headers, once), its data in pieces, then exactly one of fail
// or finish. Body progress is reported while the request body goes out.
// All requests of one client share one cookie jar. TLS peer and host
// verification are always on. Not for use from other threads; a client is
// not to be destroyed from inside one of its own callbacks. Each request
// holds work on the loop from its start until it ends or is cancelled.
//
// Every answer is outside data, bounded here for every service: a request
// fails, saying why, when no connection is made within the connect timeout,
// when nothing arrives for the idle timeout, when the whole request takes
// longer than its time (HttpTimeouts::whole), when the answer's headers pass
// kMostHeaderBytes, or when its body passes the request's mostBytes (at once
// when its Content-Length says it will). Failure messages name the host and
// never the address's query.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vnPlatform {

class RunLoop;
class UserDefaults;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    // What an API answer can be: a few megabytes of JSON or text.
    static constexpr long long kMostAnswerBytes = 8ll << 20;
    // All the header lines of one answer together.
    static constexpr long long kMostHeaderBytes = 256ll << 10;

    std::string method = "GET";
    std::string url;
    // Sent in this order, after the ones the client adds itself.
    HttpHeaders headers;
    // Sent as is whenever the method is not GET or HEAD, with its
    // Content-Length.
    std::string body;
    // The largest answer body taken (a download: the size its listing
    // gave); an answer that is not a success takes at least kMostAnswerBytes.
    long long mostBytes = kMostAnswerBytes;
};

// Seconds. A connection not made within connect, a transfer that moves
// less than a byte a second for idle seconds (a body moves as the peer
// acknowledges it, whatever the system's buffers hold, so a peer that reads
// slowly is no stall; the answer's wait begins once the peer has all of
// it), or a request that has not ended within whole seconds (a second more
// for every kSlowestBytesPerSecond of the body it sends and of the answer's
// announced length), fails: a server that trickles an answer cannot hold a
// request for ever. Each is told as the upload's while the body is sent,
// else as the answer's.
struct HttpTimeouts {
    static constexpr long long kSlowestBytesPerSecond = 16 << 10;
    double connect = 15;
    double idle = 30;
    double whole = 120;
};

// The host (and port) of an address, for messages: never its user, path,
// query or fragment ("http://u@h:1/x?q" -> "h:1"). An address without a
// scheme is read from its start.
std::string hostOf(const std::string& url);

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    // The value of the first header of that name (any case); "" when none.
    std::string header(std::string_view name) const;
    // Content-Length as a number; -1 when absent or not a number.
    long long contentLength() const;
};

struct HttpHandlers {
    std::function<void(const HttpResponse&)> response;
    std::function<void(std::string_view bytes)> data;
    // Bytes of the request body sent so far and in all.
    std::function<void(long long sent, long long total)> bodyProgress;
    // No usable answer: the connection failed, or broke after the response.
    std::function<void(const std::string& message)> fail;
    std::function<void()> finish;
};

class HttpClient {
public:
    using RequestId = std::uint64_t;

    // Throws std::runtime_error when libcurl cannot be set up.
    explicit HttpClient(RunLoop& loop);
    // Cancels what is in flight, without callbacks.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts at once; the events follow on the loop. A request that cannot
    // be started (an address libcurl refuses) reports fail on the next pass,
    // never inside start. Never returns 0.
    RequestId start(const HttpRequest& request, HttpHandlers handlers);
    // Fills at most size bytes at out and answers how many; 0 or below 0
    // before the whole length was given fails the request.
    using BodySource = std::function<long long(char* out, std::size_t size)>;
    // As start, with the body (in place of request.body) read from source
    // piece by piece as the connection takes it, so a large one is never
    // held whole; length is the exact number of bytes it gives. Not for GET
    // or HEAD.
    RequestId startStreaming(const HttpRequest& request, BodySource source, long long length,
                             HttpHandlers handlers);
    // No further callbacks for the request; an unknown or ended id changes
    // nothing. Callable from inside the request's own callbacks.
    void cancel(RequestId id);
    bool isActive(RequestId id) const;
    int activeCount() const;

    // The timeouts of the requests started from now on, in every client;
    // values outside 0.1 to 3600 seconds keep the standard ones.
    static void setTimeouts(const HttpTimeouts& timeouts);
    static HttpTimeouts timeouts();
    // The settings "NetworkConnectTimeout", "NetworkIdleTimeout" and
    // "NetworkRequestTimeout" (seconds) as the timeouts; a missing one keeps
    // its standard value.
    static void readTimeouts(const UserDefaults& defaults);

    // Empties the shared cookie jar.
    void deleteAllCookies();
    // The cookies held, one "name=value" per cookie, for checks.
    std::vector<std::string> cookies() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace vnPlatform
