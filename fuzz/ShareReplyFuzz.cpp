// The share services' answers (photo, video, social and cloud storage
// clients): any body reads without a crash, a leak or running out of stack,
// and exactly the JSON texts nested no deeper than the bound read. A token
// answer's form gives a token that can be kept or none; a folder listing
// gives entries whose names are plain text and whose sizes are whole. Each
// Facebook, YouTube, Flickr, Dropbox and marketplace answer is judged by its
// request's shape as the clients judge it, Flickr's XML upload answer too:
// taken only whole, else a reason on one line naming the host; and the
// cleaner keeps any text to one bounded line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzSupport.h"
#include "Online/vnCloudStorageClient.h"
#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnPhotoSharingClient.h"
#include "Online/vnShareAnswers.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformValue.h"

namespace {

// Containers inside containers in a text that is JSON: brackets outside
// strings, up to the first zero byte (where the reader takes the text to
// end).
int depthOf(const std::string& text) {
    int depth = 0, most = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') break;
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            most = std::max(most, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return most;
}

// Text that keeps to its line: no control character at all.
bool oneLine(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// Each answer the share screens ask for, judged as the clients judge it.
void judgeAnswers(const std::string& body) {
    namespace answers = vnOnline::vnShareAnswers;
    for (const vnOnline::vnOnlineShape* shape :
         {&answers::kFacebookToken, &answers::kFacebookUser, &answers::kFacebookAlbums,
          &answers::kFacebookUpload, &answers::kYouTubeFeed, &answers::kYouTubeUpload,
          &answers::kFlickrGroups, &answers::kFlickrDone, &answers::kDropboxAccount, &answers::kDropboxStored,
          &answers::kMarketplaceSession, &answers::kMarketplaceMember, &answers::kMarketplaceUploadServer,
          &answers::kMarketplaceDownloadServer, &answers::kMarketplaceAsset, &answers::kMarketplaceProcessed,
          &answers::kMarketplaceProject, &answers::kMarketplaceDone, &answers::kMarketplaceReply}) {
        for (const int status : {200, 302, 500}) {
            vnPlatform::Value value;
            const std::string fault = vnOnline::vnOnlineJudgeAnswer("http://127.0.0.1:9/x", status, body,
                                                                    *shape, value, "error_msg", "error_code");
            VN_FUZZ_CHECK(oneLine(fault) && fault.size() < 2 * vnOnline::kMostServiceText);
            if (fault.empty()) {
                VN_FUZZ_CHECK(status == 200 && vnOnline::vnOnlineShapeFault(value, *shape).empty());
                VN_FUZZ_CHECK(value.isDictionary() || value.isArray() ||
                              shape->body == vnOnline::vnOnlineKind::kUnread);
            } else {
                VN_FUZZ_CHECK(fault.find("127.0.0.1:9") != std::string::npos);
            }
        }
    }
}

// Flickr's upload answer, XML, judged as its client judges it: a photo id
// that can be kept, or a reason on one line naming the host.
void judgeUpload(const std::string& body) {
    for (const int status : {200, 302, 500}) {
        std::string photo;
        int code = 0;
        const std::string fault =
            vnOnline::vnPhotoSharingJudgeUpload("http://127.0.0.1:9/x", status, body, photo, code);
        if (fault.empty()) {
            VN_FUZZ_CHECK(status == 200 && vnOnline::vnOnlineIsToken(photo));
        } else {
            VN_FUZZ_CHECK(photo.empty() && oneLine(fault) && fault.size() < 2 * vnOnline::kMostServiceText);
            VN_FUZZ_CHECK(fault.find("127.0.0.1:9") != std::string::npos);
        }
    }
}

// The cleaner: one line, bounded, the same text again when nothing was cut.
void clean(const std::string& text) {
    for (const std::size_t most : {std::size_t(0), std::size_t(7), vnOnline::kMostServiceText}) {
        const std::string cleaned = vnOnline::vnOnlineCleanText(text, most);
        VN_FUZZ_CHECK(oneLine(cleaned));
        const bool cut = cleaned.find(" more bytes)") != std::string::npos && cleaned.size() > most;
        VN_FUZZ_CHECK(cut || cleaned.size() <= most);
        if (!cut) VN_FUZZ_CHECK(vnOnline::vnOnlineCleanText(cleaned, cleaned.size()) == cleaned);
    }
}

void readTokenForm(const std::string& form) {
    for (const char* key : {"oauth_token", "oauth_token_secret"}) {
        const std::string value = vnOnline::vnOnlineQueryValue(form, key);
        if (!vnOnline::vnOnlineIsToken(value)) continue;
        for (const char c : value) VN_FUZZ_CHECK(c >= ' ' && c < 0x7f);
    }
}

void readListing(const std::string& body) {
    vnOnline::vnCloudStorageMetadata listing;
    int unfit = 0;
    if (!vnOnline::vnCloudStorageReadListing(body, listing, unfit).empty()) {
        VN_FUZZ_CHECK(listing.contents.empty() && unfit == 0);
        return;
    }
    VN_FUZZ_CHECK(oneLine(listing.path));
    for (const vnOnline::vnCloudStorageEntry& entry : listing.contents) {
        VN_FUZZ_CHECK(!entry.path.empty() && oneLine(entry.path));
        VN_FUZZ_CHECK(entry.bytes >= -1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    readTokenForm(text);
    readListing(text);
    judgeAnswers(text);
    judgeUpload(text);
    clean(text);
    vnPlatform::Value value;
    const bool parsed = vnOnline::vnOnlineParseJSON(text, value);
    if (nlohmann::json::accept(text))
        VN_FUZZ_CHECK(parsed == (depthOf(text) <= vnPlatform::kMostJSONDepth));
    else
        VN_FUZZ_CHECK(!parsed);
    if (parsed) {
        const vnPlatform::Value copy = value;
        VN_FUZZ_CHECK(copy.isDictionary() == value.isDictionary() && copy.isArray() == value.isArray());
    }
    return 0;
}
