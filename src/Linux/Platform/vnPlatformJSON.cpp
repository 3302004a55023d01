#include "Platform/vnPlatformJSON.h"

namespace vnPlatform {

nlohmann::json parseJSON(const std::string& text, bool* tooDeep) {
    using Json = nlohmann::json;
    bool deeper = false;
    // The callback sees each container open at the depth of its parent (0
    // for the outermost); one past the bound is dropped unread, and the
    // reader goes on to the end of the text in constant stack.
    const auto keep = [&deeper](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMostJSONDepth)
            deeper = true;
        return !deeper;
    };
    Json value = Json::parse(text, keep, false);
    if (tooDeep) *tooDeep = deeper;
    if (deeper) return Json(Json::value_t::discarded);
    return value;
}

}  // namespace vnPlatform
