// The storage service's folder listing read from its answer, kept apart
// from the client so the fuzz target reads it alone.

#include "Online/vnCloudStorageClient.h"
#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Platform/vnPlatformValue.h"

namespace vnOnline {

namespace {

// A listing names itself and says whether it is a folder; a folder lists
// its contents, each entry named and a folder or not.
const vnOnlineShape kListing{vnOnlineKind::kObject,
                             {{"path", vnOnlineKind::kText}, {"is_dir", vnOnlineKind::kFlag}}};
const vnOnlineShape kFolder{vnOnlineKind::kObject,
                            {{"contents", vnOnlineKind::kList},
                             {"contents.[]", vnOnlineKind::kObject},
                             {"contents.[].path", vnOnlineKind::kText},
                             {"contents.[].is_dir", vnOnlineKind::kFlag}}};

// A name is shown and asked for again as it came: one that cannot be shown
// as it is is no name to list.
bool isPlainName(const std::string& name) { return vnOnlineCleanText(name, name.size() * 4) == name; }

}  // namespace

std::string vnCloudStorageReadListing(const std::string& body, vnCloudStorageMetadata& metadata, int& unfit) {
    metadata = vnCloudStorageMetadata();
    unfit = 0;
    vnPlatform::Value answer;
    if (!vnOnlineParseJSON(body, answer)) return "no JSON";
    std::string fault = vnOnlineShapeFault(answer, kListing);
    if (fault.empty() && answer["is_dir"].boolean()) fault = vnOnlineShapeFault(answer, kFolder);
    if (!fault.empty()) return fault;
    metadata.path = vnOnlineCleanText(answer["path"].string(), answer["path"].string().size() * 4);
    metadata.isDirectory = answer["is_dir"].boolean();
    for (const vnPlatform::Value& entry : answer["contents"].array()) {
        const std::string& name = entry["path"].string();
        if (!isPlainName(name)) {
            ++unfit;
            continue;
        }
        const double size = entry["bytes"].isNumber() ? entry["bytes"].number() : -1;
        const long long bytes = size >= 0 && size <= 9007199254740992.0 ? (long long)size : -1;
        metadata.contents.push_back({name, entry["is_dir"].boolean(), bytes});
    }
    return {};
}

}  // namespace vnOnline
