#pragma once

// What the marketplace's Moldra API is told about an asset: sent as JSON
// text in a request's "metadata" value.

#include <optional>
#include <string>
#include <vector>

namespace vnOnline {

class vnMarketplaceMoldraMetadata {
public:
    static vnMarketplaceMoldraMetadata blankMetadata() { return {}; }

    const std::string& title() const { return mTitle; }
    void setTitle(std::string title) { mTitle = std::move(title); }
    const std::string& description() const { return mDescription; }
    void setDescription(std::string description) { mDescription = std::move(description); }
    const std::vector<std::string>& tags() const { return mTags; }
    void setTags(std::vector<std::string> tags) { mTags = std::move(tags); }
    const std::vector<std::string>& categories() const { return mCategories; }
    void setCategories(std::vector<std::string> categories) { mCategories = std::move(categories); }
    const std::string& appName() const { return mAppName; }
    void setAppName(std::string appName) { mAppName = std::move(appName); }
    const std::string& version() const { return mVersion; }
    void setVersion(std::string version) { mVersion = std::move(version); }
    // Unset: the JSON has no "parentAssetId" at all.
    const std::optional<std::vector<std::string>>& parentAssetId() const { return mParentAssetId; }
    void setParentAssetId(std::optional<std::vector<std::string>> ids) { mParentAssetId = std::move(ids); }

    // A JSON object: "title", "description", "tags" (joined by ","),
    // "category" (the categories joined by ","), "software", "version" and,
    // when set, "parentAssetId" (joined by ","). A field never set is
    // written as "" so the text always reads back as JSON.
    std::string asJSONString() const;

private:
    std::string mTitle, mDescription, mAppName, mVersion;
    std::vector<std::string> mTags, mCategories;
    std::optional<std::vector<std::string>> mParentAssetId;
};

}  // namespace vnOnline
