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

// Where the opening tag of the first element named name ("<name ...>")
// begins, npos when there is none; its length in length.
size_t xmlTagAt(const std::string& xml, const std::string& name, size_t& length) {
    for (size_t at = xml.find("<" + name); at != std::string::npos; at = xml.find("<" + name, at + 1)) {
        const char next = at + 1 + name.size() < xml.size() ? xml[at + 1 + name.size()] : '\0';
        if (next != '>' && next != ' ' && next != '/' && next != '\t' && next != '\n' && next != '\r')
            continue;
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) return std::string::npos;
        length = end - at + 1;
        return at;
    }
    return std::string::npos;
}

// The opening tag of the first element named name, or "".
std::string xmlTag(const std::string& xml, const std::string& name) {
    size_t length = 0;
    const size_t at = xmlTagAt(xml, name, length);
    return at == std::string::npos ? std::string() : xml.substr(at, length);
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
// for nothing. One pass: a tag runs from its '<' to the next '>', and the
// next tag is looked for after it, so no byte is read twice.
int xmlDepth(const std::string& xml) {
    int depth = 0, most = 0;
    for (size_t at = xml.find('<'); at != std::string::npos;) {
        const size_t end = xml.find('>', at + 1);
        if (end == std::string::npos) break;  // no tag is closed after this
        const char next = xml[at + 1];
        if (next == '/')
            --depth;
        else if (next != '?' && next != '!' && xml[end - 1] != '/')
            most = std::max(most, ++depth);
        at = xml.find('<', end + 1);
    }
    return most;
}

// The text of the first element named name; false when there is none.
bool xmlText(const std::string& xml, const std::string& name, std::string& text) {
    size_t length = 0;
    const size_t at = xmlTagAt(xml, name, length);
    if (at == std::string::npos || xml[at + length - 2] == '/') return false;
    const size_t start = at + length;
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
