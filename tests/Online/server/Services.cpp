// The services' answers, compiled once for every program that holds the test server.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <regex>

#include "Online/server/DropboxService.h"
#include "Online/server/FacebookService.h"
#include "Online/server/FlickrService.h"
#include "Online/server/YouTubeService.h"

namespace onlinetest {

// FacebookService

bool FacebookService::answer(const httplib::Request& request, int& status, std::string& body,
                             std::string& contentType,
                             std::vector<std::pair<std::string, std::string>>& headers) {
    // Returns true once a request has been answered, even with a refusal, and false when no route
    // matches, so that the caller can send its own 404. status is written only for refusals and
    // the redirect; a plain success keeps the value the caller passed in.
    const std::string& m = request.method;
    const std::string& p = request.path;
    contentType = "application/json";
    // Only fills in the reply. A branch with more work after a refusal has to return by itself;
    // the others run on to the final return true.
    const auto refuse = [&](int code, const std::string& message) {
        status = code;
        body = nlohmann::json({{"error_code", 190}, {"error_msg", message}}).dump();
    };
    // The whole header value is compared, and a missing header reads as an empty string, so a
    // request without one counts as not signed in.
    const bool signedIn = request.get_header_value("Authorization") == std::string("OAuth ") + kToken;
    if (m == "GET" && p == "/dialog/oauth") {
        const std::string back = request.get_param_value("redirect_uri");
        if (request.get_param_value("client_id").empty() || back.rfind("http://127.0.0.1:", 0) != 0) {
            refuse(400, "Invalid redirect_uri or client_id");
            return true;
        }
        status = 302;
        headers.emplace_back("Location",
                             back + "?code=" + kCode + "&state=" + request.get_param_value("state"));
        contentType = "text/html";
        body = "<html><body>Signed in</body></html>";
    } else if (m == "POST" && p == "/oauth/access_token") {
        // httplib puts the fields of a URL-encoded form body among the parameters, so
        // get_param_value finds them whether they came in the query or the body.
        if (request.get_param_value("code") != kCode ||
            request.get_param_value("client_secret") != kAppSecret ||
            request.get_param_value("client_id").empty())
            refuse(400, "Invalid verification code");
        else
            body = nlohmann::json({{"access_token", kToken}, {"expires", 5183999}}).dump();
    } else if (!signedIn && (p == "/me" || p.rfind("/method/", 0) == 0)) {
        // This test stands after the two sign-in routes, which a client calls before it has a
        // token, and ahead of the data routes, which can then take the token for granted. Other
        // paths skip it and end in return false.
        refuse(401, "Invalid OAuth access token");
    } else if (m == "GET" && p == "/me") {
        body = nlohmann::json({{"name", kUserName}, {"id", "1815"}}).dump();
    } else if (m == "POST" && p == "/method/photos.getAlbums") {
        body = albums.dump();
    } else if (m == "POST" && p == "/method/photos.upload") {
        // has_file looks a part up by its name, whether or not it carries a file name, which is
        // why the plain text field aid is read the same way below.
        if (!request.has_file("picture")) {
            refuse(400, "No picture");
            return true;
        }
        // Counted before the reply is built, so the first accepted picture is P1 and the next P2.
        // A refused upload leaves the count alone.
        ++uploads;
        const std::string aid = request.has_file("aid") ? request.get_file_value("aid").content : "";
        body = nlohmann::json({{"pid", "P" + std::to_string(uploads)}, {"aid", aid}}).dump();
    } else {
        return false;
    }
    return true;
}

// DropboxService

std::map<std::string, std::string> DropboxService::oauthParameters(const std::string& header) {
    // Splits a header such as OAuth a="1", b=2 into a=1 and b=2. Values may be quoted or bare, and
    // a name given twice keeps its last value. Malformed text ends the parsing, and what was read
    // before it is still returned.
    std::map<std::string, std::string> out;
    if (header.rfind("OAuth ", 0) != 0) return out;
    // Six is the length of the "OAuth " prefix tested above.
    size_t at = 6;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
        const size_t equals = header.find('=', at);
        if (equals == std::string::npos) break;
        const std::string name = header.substr(at, equals - at);
        std::string value;
        size_t end = equals + 1;
        // A quoted value runs to the next quote, so it may contain commas. If that quote is
        // missing, this parameter is dropped and the loop ends.
        if (end < header.size() && header[end] == '"') {
            const size_t close = header.find('"', end + 1);
            if (close == std::string::npos) break;
            value = header.substr(end + 1, close - end - 1);
            end = close + 1;
        } else {
            // For the last bare value find gives npos, the largest size_t, so min picks the end of
            // the header. In "OAuth a=1,b=2" the first equals sign is at 7 and the comma at 9,
            // which leaves one character, "1".
            end = std::min(header.find(',', end), header.size());
            value = header.substr(equals + 1, end - equals - 1);
        }
        // The false keeps a plus sign as it is. OAuth values are percent-encoded, and a Base64
        // signature can hold a real plus that must not become a space.
        out[name] = httplib::detail::decode_url(value, false);
        at = end;
    }
    return out;
}

// Checks the key and the method by value, but the signature, nonce and timestamp only for being
// present; no signature is computed here. Which token is acceptable depends on the request, so it
// is handed back for answer to compare.
bool DropboxService::signedBy(const httplib::Request& request, std::string& token) {
    const auto p = oauthParameters(request.get_header_value("Authorization"));
    const auto value = [&](const char* name) {
        const auto found = p.find(name);
        return found == p.end() ? std::string() : found->second;
    };
    // Set before the checks, so token is overwritten even when the result is false; it is empty if
    // the header names none.
    token = value("oauth_token");
    return value("oauth_consumer_key") == kKey && value("oauth_signature_method") == "HMAC-SHA1" &&
           !value("oauth_signature").empty() && !value("oauth_nonce").empty() &&
           !value("oauth_timestamp").empty();
}

// Works through the requests in order of what they must prove: authorize needs no signature,
// request_token needs a signed request, access_token also the request token, and all that follows
// the access token. A new route belongs below the check it depends on.
bool DropboxService::answer(const httplib::Request& request, int& status, std::string& body,
                            std::string& contentType,
                            std::vector<std::pair<std::string, std::string>>& headers) {
    const std::string& m = request.method;
    const std::string& p = request.path;
    contentType = "application/json";
    const auto refuse = [&](int code, const std::string& message) {
        status = code;
        contentType = "application/json";
        body = nlohmann::json({{"error", message}}).dump();
    };
    // Handled ahead of the signature check because a browser following a link sends no OAuth
    // header.
    if (p == "/1/oauth/authorize" && m == "GET") {
        // The page the browser is sent to: it answers with the user's
        // consent at once.
        const std::string back = request.get_param_value("oauth_callback");
        if (request.get_param_value("oauth_token") != kRequestToken ||
            back.rfind("http://127.0.0.1:", 0) != 0) {
            refuse(400, "Invalid oauth_token or oauth_callback");
            return true;
        }
        status = 302;
        headers.emplace_back("Location", back + (back.find('?') == std::string::npos ? "?" : "&") +
                                             "oauth_token=" + kRequestToken + "&uid=1815");
        contentType = "text/html";
        body = "<html><body>Signed in</body></html>";
        return true;
    }
    // Paths outside /1/ are left to the caller's 404, while every path under it is answered here,
    // an unknown one by the last branch.
    if (p.rfind("/1/", 0) != 0) return false;
    std::string token;
    if (!signedBy(request, token)) {
        refuse(401, "Bad OAuth request");
        return true;
    }
    // The token is not looked at, since a client asking for its first one has none to send.
    if (p == "/1/oauth/request_token" && m == "POST") {
        contentType = "text/plain";
        body = std::string("oauth_token_secret=") + kRequestSecret + "&oauth_token=" + kRequestToken;
        return true;
    }
    if (p == "/1/oauth/access_token" && m == "POST") {
        if (token != kRequestToken) {
            refuse(401, "Invalid request token");
            return true;
        }
        contentType = "text/plain";
        body = std::string("oauth_token_secret=") + kTokenSecret + "&oauth_token=" + kToken + "&uid=1815";
        return true;
    }
    // Past this point the temporary request token is no longer enough; it has to have been
    // exchanged for the access token.
    if (token != kToken) {
        refuse(401, "Invalid or expired token");
        return true;
    }
    if (p == "/1/account/info" && m == "GET") {
        body = nlohmann::json({{"display_name", kUserName}, {"uid", 1815}, {"country", "GB"}}).dump();
    } else if (p.rfind("/1/metadata/dropbox", 0) == 0 && m == "GET") {
        const std::string path = servicePath(p, "/1/metadata/dropbox");
        // The comma expression runs refuse, which returns nothing, and then makes true the result.
        // The other one-line refusals below work alike.
        if (!folders.count(path) && !files.count(path))
            return refuse(404, "Path '" + path + "' not found"), true;
        nlohmann::json reply = entry(path);
        if (folders.count(path) && request.get_param_value("list") == "true") {
            nlohmann::json contents = nlohmann::json::array();
            // The set merges subfolders and files into one list sorted by path, whatever their
            // kind. Only direct children get in, and "/" is skipped so that the root is not listed
            // inside a folder.
            std::set<std::string> children;
            for (const std::string& folder : folders)
                if (folder != "/" && parentOf(folder) == path) children.insert(folder);
            for (const auto& [file, content] : files)
                if (parentOf(file) == path) children.insert(file);
            for (const std::string& child : children) contents.push_back(entry(child));
            reply["contents"] = contents;
        }
        body = reply.dump();
    } else if (p.rfind("/1/files_put/dropbox/", 0) == 0 && (m == "PUT" || m == "POST")) {
        const std::string path = servicePath(p, "/1/files_put/dropbox");
        // A file cannot take the place of a folder, but an existing file is simply overwritten,
        // and that counts as an upload too.
        if (folders.count(path)) return refuse(400, "A folder is at " + path), true;
        files[path] = request.body;
        // Adds the missing folders from the file upwards and stops at the first known one: for
        // /a/b/c.txt with only "/" present, /a/b and /a are added. It ends only because some
        // ancestor is already in folders, so the root must stay there.
        for (std::string parent = parentOf(path); !folders.count(parent); parent = parentOf(parent))
            folders.insert(parent);
        ++uploads;
        body = entry(path).dump();
    } else if (p.rfind("/1/files/dropbox/", 0) == 0 && m == "GET") {
        const auto file = files.find(servicePath(p, "/1/files/dropbox"));
        if (file == files.end()) return refuse(404, "File not found"), true;
        contentType = "application/octet-stream";
        body = file->second;
    } else {
        refuse(404, "Unknown request");
    }
    return true;
}

// FlickrService

bool FlickrService::signedWith(const httplib::Request& request, const std::string& token,
                               const std::string& tokenSecret, std::map<std::string, std::string>& oauth) {
    // Rebuilds the OAuth 1.0 signature from the request and compares it with the one sent. An
    // empty token means the client must not send oauth_token at all. The parsed parameters go back
    // through oauth even on failure.
    oauth = oauthParameters(request.get_header_value("Authorization"));
    // operator[] adds an empty entry for a missing name, and such an entry would end up among the
    // signed pairs below. Names read here are therefore ones the request must contain, and the
    // absence of oauth_token is tested with count.
    if (oauth["oauth_consumer_key"] != kKey || oauth["oauth_signature_method"] != "HMAC-SHA1" ||
        oauth["oauth_timestamp"].empty() || oauth["oauth_nonce"].empty() ||
        (token.empty() ? oauth.count("oauth_token") != 0 : oauth["oauth_token"] != token))
        return false;
    // Names and values are encoded before sorting, because OAuth orders the encoded forms.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, value] : request.params) pairs.emplace_back(encode(name), encode(value));
    // Text fields of a multipart form are signed; a part with a file name is left out, so the
    // bytes of a photo do not enter the signature.
    for (const auto& [name, file] : request.files)
        if (file.filename.empty()) pairs.emplace_back(encode(name), encode(file.content));
    for (const auto& [name, value] : oauth)
        if (name != "oauth_signature" && name != "realm") pairs.emplace_back(encode(name), encode(value));
    std::sort(pairs.begin(), pairs.end());
    std::string normal;
    for (const auto& [name, value] : pairs) normal += (normal.empty() ? "" : "&") + name + "=" + value;
    // The pairs are encoded a second time as one string, so a=1&b=2 enters the base as
    // a%3D1%26b%3D2. The address comes from the Host header, so the client must sign the same host
    // and port it connects with; the query is left out because its values are already among the
    // pairs.
    const std::string base = request.method + "&" +
                             encode("http://" + request.get_header_value("Host") + request.path) + "&" +
                             encode(normal);
    // The ampersand stays even when there is no token secret yet, as in the first step of the
    // sign-in.
    const std::string key = encode(kSecret) + "&" + encode(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
         base.size(), digest, &length);
    // A SHA-1 digest has 20 bytes, which become 28 Base64 characters and a closing zero, so 64 is
    // ample. written does not count that zero.
    unsigned char text[64];
    const int written = EVP_EncodeBlock(text, digest, int(length));
    if (oauth["oauth_signature"] != std::string(reinterpret_cast<char*>(text), size_t(written))) return false;
    // The nonce is stored only after the signature matches, and insert reports false if it was
    // there before, so a repeated request is refused. A second call for the same request would
    // fail for that reason: check each request once.
    return nonces.insert(oauth["oauth_nonce"]).second;
}

// The sign-in has to run in order: request_token stores the callback, authorize redirects to it,
// and access_token clears it.
bool FlickrService::answer(const httplib::Request& request, int& status, std::string& body,
                           std::string& contentType,
                           std::vector<std::pair<std::string, std::string>>& headers) {
    const std::string& m = request.method;
    const std::string& p = request.path;
    std::map<std::string, std::string> oauth;
    contentType = "text/plain";
    if (m == "POST" && p == "/services/oauth/request_token") {
        if (!signedWith(request, "", "", oauth) ||
            oauth["oauth_callback"].rfind("http://127.0.0.1:", 0) != 0) {
            status = 401;
            body = "oauth_problem=signature_invalid";
            return true;
        }
        // Kept because the browser's authorize request names only the token, not the address to
        // return to.
        callback = oauth["oauth_callback"];
        body = std::string("oauth_callback_confirmed=true&oauth_token=") + kRequestToken +
               "&oauth_token_secret=" + kRequestTokenSecret;
    } else if (m == "GET" && p == "/services/oauth/authorize") {
        contentType = "text/html";
        // An empty callback means that no sign-in is under way, either because none was begun or
        // because the last one was completed.
        if (request.get_param_value("oauth_token") != kRequestToken || callback.empty()) {
            status = 400;
            body = "<html><body>Unknown request token</body></html>";
            return true;
        }
        permission = request.get_param_value("perms");
        status = 302;
        headers.emplace_back("Location", callback + (callback.find('?') == std::string::npos ? "?" : "&") +
                                             "oauth_token=" + kRequestToken + "&oauth_verifier=" + kVerifier);
        body = "<html><body>Authorised</body></html>";
    } else if (m == "POST" && p == "/services/oauth/access_token") {
        // This step is signed with the request token's secret, and the verifier shows that the
        // client went through the redirect above.
        if (!signedWith(request, kRequestToken, kRequestTokenSecret, oauth) ||
            oauth["oauth_verifier"] != kVerifier) {
            status = 401;
            body = "oauth_problem=token_rejected";
            return true;
        }
        // Ends this sign-in: authorize is refused again until a new request_token call.
        callback.clear();
        // The body is form-encoded, so its values are already escaped: %20 is a space and %40 an
        // at sign.
        body = std::string("fullname=Ada%20Lovelace&oauth_token=") + kToken +
               "&oauth_token_secret=" + kTokenSecret + "&user_nsid=1815%40N00&username=" + kUser;
    } else if (p == "/services/rest/" && (m == "GET" || m == "POST")) {
        contentType = "application/json";
        body = rest(request, status).dump();
    } else if (m == "POST" && p == "/services/upload/") {
        contentType = "text/xml";
        body = upload(request, status);
    } else {
        return false;
    }
    return true;
}

// Only a bad signature changes the HTTP status. The other failures leave it alone and are told by
// stat and code in the JSON, so a client has to read the body.
nlohmann::json FlickrService::rest(const httplib::Request& request, int& status) {
    const auto failure = [](int code, const std::string& message) {
        return nlohmann::json({{"stat", "fail"}, {"code", code}, {"message", message}});
    };
    std::map<std::string, std::string> oauth;
    if (!signedWith(request, kToken, kTokenSecret, oauth)) {
        status = 401;
        return failure(98, "Invalid auth token");
    }
    const std::string method = request.get_param_value("method");
    if (request.get_param_value("format") != "json") return failure(111, "Format not found");
    if (method == "flickr.groups.pools.getGroups") return {{"groups", {{"group", groups}}}, {"stat", "ok"}};
    // A GET for this method falls through to "not found", since adding changes state.
    if (method == "flickr.groups.pools.add" && request.method == "POST") {
        const std::string photo = request.get_param_value("photo_id");
        const std::string group = request.get_param_value("group_id");
        // Photos are matched by the ids that upload gave out.
        const bool knownPhoto =
            std::any_of(photos.begin(), photos.end(), [&](const Photo& p) { return p.id == photo; });
        const bool knownGroup = std::any_of(groups.begin(), groups.end(), [&](const nlohmann::json& g) {
            return g.value("nsid", "") == group;
        });
        if (!knownPhoto) return failure(1, "Photo not found");
        if (!knownGroup) return failure(2, "Group not found");
        // The group comes first in the pair. Adding the same photo to a group again appends
        // another entry.
        added.emplace_back(group, photo);
        return {{"stat", "ok"}};
    }
    return failure(112, "Method \"" + method + "\" not found");
}

// Runs its checks in order: signature, photo part, file type. A photo is recorded only when all of
// them pass.
std::string FlickrService::upload(const httplib::Request& request, int& status) {
    const auto failure = [](int code, const std::string& message) {
        // The message goes into an XML attribute unescaped, so it must not contain quotes,
        // ampersands or angle brackets.
        return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"" +
               std::to_string(code) + "\" msg=\"" + message + "\" />\n</rsp>\n";
    };
    std::map<std::string, std::string> oauth;
    if (!signedWith(request, kToken, kTokenSecret, oauth)) {
        status = 401;
        return failure(98, "Invalid auth token");
    }
    // A text field called photo would also be found by has_file, so the file name is what tells a
    // real file part.
    if (!request.has_file("photo") || request.get_file_value("photo").filename.empty())
        return failure(2, "No photo specified");
    const auto& photo = request.get_file_value("photo");
    // A JPEG file opens with its start-of-image marker.
    if (photo.content.size() < 4 || photo.content.compare(0, 2, "\xFF\xD8") != 0)
        return failure(4, "Filetype was not recognised");
    // A setting the client left out is recorded as an empty string, the same as one sent empty.
    const auto field = [&](const char* name) {
        return request.has_file(name) ? request.get_file_value(name).content : std::string();
    };
    // The id comes from the number of photos already held: 5001 for the first, 5002 for the
    // second. Ids stay unique only while photos is never shortened. Of the picture itself just the
    // size is kept.
    Photo uploaded{std::to_string(5001 + photos.size()),
                   photo.filename,
                   field("description"),
                   field("tags"),
                   field("is_public"),
                   field("is_family"),
                   field("is_friend"),
                   photo.content.size()};
    photos.push_back(uploaded);
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photoid>" + uploaded.id +
           "</photoid>\n</rsp>\n";
}

// YouTubeService

bool YouTubeService::signedInAs(const httplib::Request& request, const std::string& user) const {
    // Both must fit: the token from ClientLogin, and the account named in the address.
    return request.get_header_value("Authorization") == std::string("GoogleLogin auth=") + kToken &&
           user == kUser;
}

bool YouTubeService::answer(const httplib::Request& request, int& status, std::string& body,
                            std::string& contentType) {
    const std::string& m = request.method;
    const std::string& p = request.path;
    contentType = "application/json";
    if (m == "POST" && p == "/accounts/ClientLogin") {
        contentType = "text/plain";
        if (request.get_param_value("Email") == kUser && request.get_param_value("Passwd") == kPassword &&
            request.get_param_value("service") == "youtube") {
            // The client takes the Auth line from here and sends its value back in the header that
            // signedInAs checks.
            body = std::string("SID=s1\nLSID=l1\nAuth=") + kToken + "\n";
        } else {
            status = 403;
            body = "Error=BadAuthentication\n";
        }
    } else if (std::smatch user; m == "GET" && std::regex_match(p, user, std::regex(kUploadsPattern))) {
        // user[1] is the account name captured from the path by kUploadsPattern.
        if (!signedInAs(request, user[1])) {
            status = 401;
            body = R"({"error":"Token invalid"})";
        } else {
            body = nlohmann::json({{"feed", {{"author", kUser}, {"entry", nlohmann::json::array()}}}}).dump();
        }
    } else {
        return false;
    }
    return true;
}

// Expects a request routed by kUploadsPattern, so that matches holds the whole path and the
// captured user; any other count is refused as not signed in. The caller has already read the body
// and passes on what it found.
void YouTubeService::answerUpload(const httplib::Request& request, bool complete, const std::string& entry,
                                  long long videoBytes, int& status, std::string& body) {
    if (request.matches.size() != 2 || !signedInAs(request, request.matches[1])) {
        status = 401;
        body = R"({"error":"Token invalid"})";
        return;
    }
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so
    // leads to the 400 below.
    const nlohmann::json details = nlohmann::json::parse(entry, nullptr, false);
    if (!complete || !details.is_object() || videoBytes <= 0) {
        status = 400;
        body = R"({"error":"Incomplete upload"})";
        return;
    }
    // Only a complete upload is counted, and the count makes the id: V1, then V2.
    ++uploads;
    status = 201;
    body = nlohmann::json({{"entry",
                            {{"id", "V" + std::to_string(uploads)},
                             {"title", details.value("title", "")},
                             {"bytes", videoBytes}}}})
               .dump();
}

}  // namespace onlinetest
