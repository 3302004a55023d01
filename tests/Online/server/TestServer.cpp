// The test server's requests and answers, compiled once for every program that holds it.

#include <httplib.h>

#include "Online/OnlineTestServer.h"

namespace onlinetest {

// Gives the request and its answer as one JSON object, the form in which respond writes it to the
// log.
nlohmann::json Recorded::json() const {
    nlohmann::json parts_ = nlohmann::json::array();
    for (const Part& p : parts) {
        // The size comes from bytes() and not from the content, because a streamed upload records
        // its video part without content.
        nlohmann::json part = {{"name", p.name}, {"filename", p.filename}, {"bytes", p.bytes()}};
        // A form field's text, short as such fields are; a file's bytes are only counted.
        if (p.filename.empty() && p.content.size() <= 4096) part["content"] = p.content;
        parts_.push_back(part);
    }
    nlohmann::json headers_ = nlohmann::json::array();
    for (const auto& [key, value] : headers) headers_.push_back({key, value});
    return {{"method", method}, {"path", path},    {"query", query},   {"headers", headers_},
            {"body", body},     {"parts", parts_}, {"status", status}, {"location", location}};
}

// Registers the routes, binds the port and then listens on a thread of its own, so the server
// takes connections once the constructor returns. If binding fails, mPort is not positive and no
// thread is started.
Server::Server(std::string service, int port, std::string logPath)
    : mService(std::move(service)),
      mLogPath(std::move(logPath)),
      mServer(std::make_unique<httplib::Server>()) {
    // The handlers keep this pointer, so the object must stay at its address for as long as the
    // server runs.
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    const char* pattern = ".*";
    // Uploads get a handler that reads the body piece by piece, so a video is never held whole. A
    // GET on the same path still goes to the general handler.
    if (mService == "youtube")
        mServer->Post(
            YouTubeService::kUploadsPattern,
            [this](const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& reader) { answerUpload(request, response, reader); });
    // The pattern takes every path, so that unknown ones also reach answer and are recorded
    // instead of getting httplib's own 404.
    mServer->Get(pattern, handle);
    mServer->Post(pattern, handle);
    mServer->Put(pattern, handle);
    mServer->Delete(pattern, handle);
    // Port 0 lets the system choose a free port; a given port is used as it is or the binding
    // fails.
    if (port == 0)
        mPort = mServer->bind_to_any_port("127.0.0.1");
    else
        mPort = mServer->bind_to_port("127.0.0.1", port) ? port : -1;
    if (mPort <= 0) return;
    // The port is bound before the thread starts, so mPort is already settled here. Waiting for
    // the loop also keeps the destructor from calling stop before there is anything to stop.
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running()) std::this_thread::yield();
}

Server::~Server() {
    // The thread sits in listen_after_bind until stop ends it, so joining first would wait
    // forever. After a failed bind there is no thread to join.
    mServer->stop();
    if (mThread.joinable()) mThread.join();
}

// Cut from the raw target, so the record shows the query as the client encoded it: /a?b=%20 gives
// b=%20. No question mark and nothing after it both give an empty string.
std::string Server::queryOf(const httplib::Request& request) {
    const auto question = request.target.find('?');
    return question == std::string::npos ? std::string() : request.target.substr(question + 1);
}

// Finds the first field of that name in a form body and decodes it: for user=a+b&password=x%21,
// user gives "a b" and password gives "x!". A missing field and an empty one both return an empty
// string.
std::string Server::formValue(const std::string& body, const std::string& name) {
    for (size_t at = 0; at <= body.size();) {
        // After the last field find gives npos and min picks the end of the body; at then moves
        // past the end and the loop stops.
        const size_t amp = std::min(body.find('&', at), body.size());
        const std::string pair = body.substr(at, amp - at);
        at = amp + 1;
        // The equals sign is part of the comparison, so user does not match username=...
        if (pair.compare(0, name.size() + 1, name + "=") != 0) continue;
        std::string value;
        for (size_t i = name.size() + 1; i < pair.size(); ++i) {
            if (pair[i] == '+') {
                value += ' ';
            } else if (pair[i] == '%' && i + 2 < pair.size()) {
                // Reads the two hex digits and skips them. A percent sign with fewer than two
                // characters after it is copied as it stands.
                value += char(std::strtol(pair.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                value += pair[i];
            }
        }
        return value;
    }
    return {};
}

// The caller must hold mMutex, since requests run on several threads and share the services' state
// and the upload counts. Taking the lock in here would deadlock. False means no route was found,
// which answer turns into a 404.
bool Server::serviceReply(const httplib::Request& request, Reply& reply) {
    if (mService == "facebook")
        return mFacebook.answer(request, reply.status, reply.body, reply.contentType, reply.headers);
    if (mService == "youtube") return mYouTube.answer(request, reply.status, reply.body, reply.contentType);
    if (mService == "dropbox")
        return mDropbox.answer(request, reply.status, reply.body, reply.contentType, reply.headers);
    if (mService == "flickr")
        return mFlickr.answer(request, reply.status, reply.body, reply.contentType, reply.headers);
    // A service name that is not known gets false for every request.
    if (mService != "marketplace") return false;
    const std::string& m = request.method;
    const std::string& p = request.path;
    const auto json = [&](const nlohmann::json& value) { reply.body = value.dump(); };
    if (m == "GET" && p == "/API/v1/Session") {
        json({{"SESSION", kGuestSession}});
    } else if (m == "DELETE" && p == "/API/v1/Session") {
        json(nlohmann::json::object());
    } else if (m == "GET" && p == "/API/v1/Member") {
        if (request.get_header_value("X-Session").empty()) {
            reply.status = 401;
            json(nlohmann::json::object());
        } else {
            json({{"MEMBERNAME", kMemberName}, {"MEMBERID", kMemberID}});
        }
    } else if (m == "GET" && p == "/API/v1/Server/upload") {
        json({{"UPLOAD", host()}});
    } else if (m == "GET" && p == "/API/v1/Server/download") {
        json({{"DOWNLOAD", host()}});
    } else if (m == "POST" && (p == "/Upload/index.php" || p == "/v1/Upload")) {
        // Remembers how many files came in under this number, for the Upload operation below to
        // give back as many ids.
        const int id = ++mUploads;
        mUploadFiles[std::to_string(id)] = int(request.files.size());
        reply.contentType = "text/plain";
        // The two upload addresses answer differently: /v1/Upload with a fixed id as JSON, the
        // other with lines such as UploadID=U1.
        reply.body = p == "/v1/Upload" ? nlohmann::json({{"FILEITEMIDS", "900"}}).dump()
                                       : "Status=OK\nUploadID=U" + std::to_string(id) + "\n";
    } else if (m == "GET" && p == "/TokenAPI/index.cfm" && request.get_param_value("op") == "Upload") {
        // The client returns the id as it was given, so U3 loses its letter to match the key "3".
        // An id not in the map counts as one file; three files give 101,102,103.
        std::string upload = request.get_param_value("uploadid");
        if (!upload.empty() && upload[0] == 'U') upload.erase(0, 1);
        const int files = mUploadFiles.count(upload) ? mUploadFiles[upload] : 1;
        std::string ids;
        for (int i = 0; i < files; ++i) ids += (i ? "," : "") + std::to_string(101 + i);
        json({{"FILESYSTEMR2_UPLOAD_REPLY", {{"ISTFILEITEMIDS", ids}}}});
    } else if (m == "GET" && p == "/TokenAPI/index.cfm" && request.get_param_value("op") == "CreateProject") {
        json({{"LUMETRAIT_CREATEPROJECT_REPLY", {{"PROJECT", {{"PROJECT_ID", kProjectID}}}}}});
    } else if (p == "/TokenAPI/login.cfm" && (m == "GET" || m == "POST")) {
        // The sign-in form; a filled one sends the browser to a landing page naming the session.
        reply.contentType = "text/html";
        // Both fields must be filled. Any other request gets the form, and a POST gets it with the
        // reminder added.
        const bool filled = m == "POST" && !formValue(request.body, "user").empty() &&
                            !formValue(request.body, "password").empty();
        if (filled) {
            reply.status = 302;
            // This server speaks plain http, so the landing page is on http too.
            reply.headers.emplace_back("Location", "http://" + host() +
                                                       "/TokenAPI/landing.cfm?Session=" + kSignInSession +
                                                       "&SecureSession=" + kSignInSecureSession);
            reply.body = "<html><body>Signing in</body></html>";
        } else {
            reply.body = std::string("<html><head><title>Sign In</title></head><body>") +
                         (m == "POST" ? "<p>Enter your user name and password.</p>" : "") +
                         "<form method=\"post\" action=\"/TokenAPI/login.cfm\">"
                         "<input type=\"text\" name=\"user\"><input type=\"password\" name=\"password\">"
                         "<input type=\"submit\" value=\"Sign In\"></form></body></html>";
        }
    } else if (m == "GET" && (p == "/TokenAPI/landing.cfm" || p == "/Login/Index.cfm")) {
        const std::string title = p == "/Login/Index.cfm" ? "Cart" : "Signed In";
        reply.contentType = "text/html";
        reply.body = "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
    } else if (m == "GET" && p == "/Download/") {
        reply.contentType = "application/octet-stream";
        // The length is given because the bytes start with a zero, at which a plain C string would
        // end.
        reply.body = std::string("\x00\x01\xfe\xff", 4);
    } else {
        // Unlike the other services, this one answers unknown requests with an empty object and
        // leaves the status as it was.
        json(nlohmann::json::object());
    }
    return true;
}

// Does for streamed uploads what answer does for the rest. The body is read to its end even when a
// scripted reply will be sent.
void Server::answerUpload(const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader) {
    Recorded record = recordOf(request);
    std::string entry;
    long long videoBytes = 0;
    bool complete = false;
    // A body that is not multipart is not read, and complete stays false, which the service
    // answers with a 400.
    if (request.is_multipart_form_data()) {
        complete = reader(
            [&](const httplib::MultipartFormData& file) {
                // Called once at the head of each part; the data that follows belongs to the part
                // added last.
                record.parts.push_back({file.name, file.filename, "", 0});
                return true;
            },
            [&](const char* data, size_t size) {
                if (record.parts.empty()) return false;
                Part& part = record.parts.back();
                // A part can arrive in many pieces, so its size is added up. Video bytes are only
                // counted, while the entry's text is kept. The limit is tested before a piece is
                // added, so the text can end a little above 65536.
                part.size += (long long)size;
                if (part.name == "video")
                    videoBytes += (long long)size;
                else if (part.name == "entry" && entry.size() < 65536)
                    entry.append(data, size);
                return true;
            });
    }
    // Done after reading, when the text is whole.
    for (Part& part : record.parts)
        if (part.name == "entry") part.content = entry;
    Reply reply;
    // scripted takes mMutex and lets it go before the lock below; holding it across the call would
    // deadlock.
    if (!scripted(request, reply)) {
        std::lock_guard<std::mutex> lock(mMutex);
        mYouTube.answerUpload(request, complete, entry, videoBytes, reply.status, reply.body);
    }
    respond(response, reply, record);
}

Recorded Server::recordOf(const httplib::Request& request) {
    {
        // The path is noted on arrival, while mRecorded gets its entry only when the reply is
        // ready, so a delayed request can already be seen here.
        std::lock_guard<std::mutex> lock(mMutex);
        mArrived.push_back(request.path);
    }
    Recorded record;
    record.method = request.method;
    record.path = request.path;
    record.query = queryOf(request);
    record.body = request.body;
    for (const auto& [key, value] : request.headers) {
        // Added by the server itself, not sent by the client.
        if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT")
            continue;
        record.headers.emplace_back(key, value);
    }
    for (const auto& [name, file] : request.files)
        record.parts.push_back({file.name, file.filename, file.content});
    return record;
}

// The first entry that fits wins, so one with an op must come before a general one for the same
// method and path. With times at 2 an entry serves two requests and is then removed; at 0 it
// stays.
bool Server::scripted(const httplib::Request& request, Reply& reply) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mScript.begin(); it != mScript.end(); ++it) {
        if (it->method != request.method || it->path != request.path) continue;
        if (!it->op.empty() && request.get_param_value("op") != it->op) continue;
        // Copied before the erase below, which destroys the entry.
        reply = it->reply;
        if (it->times > 0 && --it->times == 0) mScript.erase(it);
        return true;
    }
    return false;
}

// A scripted reply takes precedence over the service, which then does not see the request, so its
// counts and stored files stay as they were.
void Server::answer(const httplib::Request& request, httplib::Response& response) {
    Recorded record = recordOf(request);
    Reply reply;
    bool found = scripted(request, reply);
    if (!found) {
        std::lock_guard<std::mutex> lock(mMutex);
        found = serviceReply(request, reply);
    }
    if (!found) reply = Reply{404, "{}"};
    // Called without the lock, because respond may sleep and takes mMutex itself.
    respond(response, reply, record);
}

void Server::respond(httplib::Response& response, const Reply& reply, Recorded& record) {
    if (reply.delayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMilliseconds));

    response.status = reply.status;
    for (const auto& [key, value] : reply.headers) response.set_header(key, value);
    // httplib calls the providers below after this function has returned and reply is gone, so
    // they share ownership of the body.
    const auto body = std::make_shared<std::string>(reply.body);
    if (reply.breaksOff) {
        // Announces more bytes than it sends: a body of 10 is declared as 22, and the second call
        // returns false, so the connection breaks off in the middle of the answer.
        response.set_content_provider(body->size() * 2 + 2, reply.contentType,
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) return false;
                                          sink.write(body->data(), body->size());
                                          return true;
                                      });
    } else if (reply.isChunked) {
        response.set_chunked_content_provider(
            reply.contentType, [body](size_t offset, httplib::DataSink& sink) {
                // Sends at most 1000 bytes a time: 2500 go out as 1000, 1000 and 500, and the next
                // call ends the stream.
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                sink.write(body->data() + offset, std::min<size_t>(1000, body->size() - offset));
                return true;
            });
    } else {
        response.set_content(reply.body, reply.contentType);
    }
    record.status = reply.status;
    // Read back from the response, so it holds the redirect whether a script or a service set it,
    // and is empty without one.
    record.location = response.get_header_value("Location");

    // Guards both the log and mRecorded, so they keep the same order. httplib sends the response
    // after the handler returns, so a client that has its answer finds the request already
    // recorded.
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mLogPath.empty()) {
        std::ofstream log(mLogPath, std::ios::app);
        // A body may hold bytes that are not UTF-8, on which dump would throw; they are replaced
        // instead. Line breaks are escaped, so each request takes one line.
        log << record.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    // Moved last, since the log line above still needs the record; the caller's copy must not be
    // used afterwards.
    mRecorded.push_back(std::move(record));
}

}  // namespace onlinetest
