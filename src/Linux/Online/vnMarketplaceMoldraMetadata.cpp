/*
 * Writes the metadata fields as one compact line of JSON text, with each list flattened to a
 * single string first.
 */
#include "Online/vnMarketplaceMoldraMetadata.h"

#include <nlohmann/json.hpp>

namespace vnOnline {

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The comma goes before every item but the first: "a" and "b" give "a,b", an empty list
        // gives "".
        if (i) text += ",";
        text += items[i];
    }
    return text;
}

}  // namespace

std::string vnMarketplaceMoldraMetadata::asJSONString() const {
    nlohmann::json object = nlohmann::json::object();
    object["title"] = mTitle;
    object["description"] = mDescription;
    object["tags"] = joined(mTags);
    object["category"] = joined(mCategories);
    object["software"] = mAppName;
    object["version"] = mVersion;
    // A list that is set but empty still writes the key, as "".
    if (mParentAssetId) object["parentAssetId"] = joined(*mParentAssetId);
    // Text that is not UTF-8 is replaced rather than stopping the request.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vnOnline
