// The storage service's folder listing read from its answer, kept apart
// from the client so the fuzz target reads it alone.

#include "Online/vnCloudStorageClient.h"
#include "Online/vnOnlineHttp.h"
#include "Platform/vnPlatformValue.h"

namespace vnOnline {

bool vnCloudStorageReadListing(const std::string& body, vnCloudStorageMetadata& metadata, int& unfit) {
    metadata = vnCloudStorageMetadata();
    unfit = 0;
    vnPlatform::Value answer;
    if (!vnOnlineParseJSON(body, answer) || !answer.isDictionary()) return false;
    metadata.path = vnOnlinePlainText(answer["path"].string());
    metadata.isDirectory = answer["is_dir"].boolean();
    if (!answer["contents"].isArray()) return true;
    for (const vnPlatform::Value& entry : answer["contents"].array()) {
        if (!entry["path"].isString() || entry["path"].string().empty()) continue;
        // A name is shown and asked for again as it came: one that cannot be
        // shown as it is is left out.
        const std::string& name = entry["path"].string();
        if (vnOnlinePlainText(name) != name) {
            ++unfit;
            continue;
        }
        const double size = entry["bytes"].isNumber() ? entry["bytes"].number() : -1;
        const long long bytes = size >= 0 && size <= 9007199254740992.0 ? (long long)size : -1;
        metadata.contents.push_back({name, entry["is_dir"].boolean(), bytes});
    }
    return true;
}

}  // namespace vnOnline
