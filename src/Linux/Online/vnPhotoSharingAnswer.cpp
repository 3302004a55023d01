// The photo service's upload answer, which comes as XML where its other
// calls answer JSON: read with its nesting bounded and judged in the words
// of the one answer model.

#include <algorithm>
#include <cstdlib>

#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnPhotoSharingClient.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformValue.h"

namespace vnOnline {

namespace {

// The opening tag of the first element named name ("<name ...>"), or "".
std::string xmlTag(const std::string& xml, const std::string& name) {
    for (size_t at = xml.find("<" + name); at != std::string::npos; at = xml.find("<" + name, at + 1)) {
        const char next = at + 1 + name.size() < xml.size() ? xml[at + 1 + name.size()] : '\0';
        if (next != '>' && next != ' ' && next != '/' && next != '\t' && next != '\n' && next != '\r')
            continue;
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) return {};
        return xml.substr(at, end - at + 1);
    }
    return {};
}

std::string xmlAttribute(const std::string& tag, const std::string& name) {
    for (size_t at = tag.find(name + "=\""); at != std::string::npos; at = tag.find(name + "=\"", at + 1)) {
        if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n')) continue;
        const size_t start = at + name.size() + 2;
        const size_t end = tag.find('"', start);
        if (end == std::string::npos) return {};
        return vnPlatform::decodeEntities(tag.substr(start, end - start));
    }
    return {};
}

// How deep the elements of an XML text nest: each start tag opens one, each
// end tag or empty-element tag closes it; declarations and comments count
// for nothing.
int xmlDepth(const std::string& xml) {
    int depth = 0, most = 0;
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        const char next = at + 1 < xml.size() ? xml[at + 1] : '\0';
        if (next == '?' || next == '!') continue;
        if (next == '/') {
            --depth;
            continue;
        }
        // No '>' after this '<': none after a later one either, and no more
        // tags; searching again from each would take the square of the text.
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        if (xml[end - 1] == '/') continue;
        most = std::max(most, ++depth);
    }
    return most;
}

// The text of the first element named name; false when there is none.
bool xmlText(const std::string& xml, const std::string& name, std::string& text) {
    const std::string tag = xmlTag(xml, name);
    if (tag.empty() || tag[tag.size() - 2] == '/') return false;
    const size_t start = xml.find(tag) + tag.size();
    const size_t end = xml.find("</" + name + ">", start);
    if (end == std::string::npos) return false;
    text = vnPlatform::decodeEntities(xml.substr(start, end - start));
    return true;
}

}  // namespace

std::string vnPhotoSharingJudgeUpload(const std::string& address, int status, const std::string& body,
                                      std::string& photo, int& code) {
    photo.clear();
    // As every answer: one nested past the bound is refused, not searched.
    const bool readable = xmlDepth(body) <= vnPlatform::kMostJSONDepth;
    const std::string err = readable ? xmlTag(body, "err") : std::string();
    const std::string message = xmlAttribute(err, "msg");
    code = std::atoi(xmlAttribute(err, "code").c_str());
    if (status / 100 != 2) return vnOnlineStatusFault(address, status, message);
    if (!readable)
        return "the answer from " + vnOnlineHostOf(address) + " is nested deeper than " +
               std::to_string(vnPlatform::kMostJSONDepth) + " levels";
    const std::string rsp = xmlTag(body, "rsp");
    const std::string stat = xmlAttribute(rsp, "stat");
    if (stat == "fail") return vnOnlineRefusal(address, message);
    code = 0;
    std::string fault;
    if (rsp.empty())
        fault = "not an XML rsp answer";
    else if (stat != "ok")
        fault = "not ok at rsp.stat";
    else if (!xmlText(body, "photoid", photo) || !vnOnlineIsToken(photo))
        fault = "no id at rsp.photoid";
    if (fault.empty()) return {};
    photo.clear();
    return vnOnlineShapeFailure(address, fault);
}

}  // namespace vnOnline
