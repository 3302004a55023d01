// The share services' answers (photo, video, social and cloud storage
// clients): any body reads without a crash, a leak or running out of stack,
// and exactly the JSON texts nested no deeper than the bound read. A token
// answer's form gives a token that can be kept or none; a folder listing
// gives entries whose names are plain text and whose sizes are whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzSupport.h"
#include "Online/vnCloudStorageClient.h"
#include "Online/vnOnlineHttp.h"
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
    if (!vnOnline::vnCloudStorageReadListing(body, listing, unfit)) {
        VN_FUZZ_CHECK(listing.contents.empty() && unfit == 0);
        return;
    }
    VN_FUZZ_CHECK(vnOnline::vnOnlinePlainText(listing.path) == listing.path);
    for (const vnOnline::vnCloudStorageEntry& entry : listing.contents) {
        VN_FUZZ_CHECK(!entry.path.empty() && vnOnline::vnOnlinePlainText(entry.path) == entry.path);
        VN_FUZZ_CHECK(entry.bytes >= -1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    readTokenForm(text);
    readListing(text);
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
