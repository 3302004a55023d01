#include "Online/vnOnlineAnswer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Online/vnOnlineHttp.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformValue.h"

namespace vnOnline {

namespace {

const char* kindName(vnOnlineKind kind) {
    switch (kind) {
        case vnOnlineKind::kObject:
            return "object";
        case vnOnlineKind::kList:
            return "list";
        case vnOnlineKind::kText:
            return "text";
        case vnOnlineKind::kId:
            return "id";
        case vnOnlineKind::kNumber:
            return "number";
        case vnOnlineKind::kFlag:
            return "true or false";
        case vnOnlineKind::kName:
            return "name";
        case vnOnlineKind::kTree:
            return "object or list";
        case vnOnlineKind::kUnread:
            return "answer";
    }
    return "value";
}

bool isWhole(const vnPlatform::Value& value) {
    return value.isNumber() && std::isfinite(value.number()) &&
           value.number() == std::floor(value.number()) && std::fabs(value.number()) < 1e18;
}

bool isKind(const vnPlatform::Value& value, vnOnlineKind kind) {
    switch (kind) {
        case vnOnlineKind::kObject:
            return value.isDictionary();
        case vnOnlineKind::kList:
            return value.isArray();
        case vnOnlineKind::kText:
            return value.isString() && vnOnlineHasText(value.string());
        case vnOnlineKind::kId:
            return isWhole(value) || (value.isString() && !value.string().empty());
        case vnOnlineKind::kNumber:
            return value.isNumber() && std::isfinite(value.number());
        case vnOnlineKind::kFlag:
            return value.isBoolean();
        case vnOnlineKind::kName:
            return isWhole(value) || (value.isString() && vnOnlineHasText(value.string()));
        case vnOnlineKind::kTree:
            return value.isDictionary() || value.isArray();
        case vnOnlineKind::kUnread:
            return true;
    }
    return false;
}

// The entries at path from step on: "" when each is of kind.
std::string pathFault(const vnPlatform::Value& value, const std::string& path, size_t step,
                      vnOnlineKind kind) {
    if (step > path.size()) {
        if (isKind(value, kind)) return {};
        return std::string(value.isNull() ? "no " : "not ") + kindName(kind) + " at " + path;
    }
    const size_t dot = std::min(path.find('.', step), path.size());
    const std::string key = path.substr(step, dot - step);
    if (key == "[]") {
        if (!value.isArray()) return step ? "no list at " + path.substr(0, step - 1) : "not a list";
        for (const vnPlatform::Value& item : value.array())
            if (std::string fault = pathFault(item, path, dot + 1, kind); !fault.empty()) return fault;
        return {};
    }
    return pathFault(value[key], path, dot + 1, kind);
}

// The service's own message in a JSON object body, or "".
std::string messageIn(const vnPlatform::Value& value, const char* key) {
    if (!key) return {};
    const vnPlatform::Value& message = value[key];
    if (message.isString()) return message.string();
    // Some services nest it: {"error": {"message": …}}.
    if (message["message"].isString()) return message["message"].string();
    return {};
}

}  // namespace

const vnPlatform::Value& vnOnlineEntryAt(const vnPlatform::Value& value, const std::string& path) {
    const vnPlatform::Value* at = &value;
    for (size_t step = 0; !path.empty() && step <= path.size();) {
        const size_t dot = std::min(path.find('.', step), path.size());
        at = &(*at)[path.substr(step, dot - step)];
        step = dot + 1;
    }
    return *at;
}

std::string vnOnlineText(const vnPlatform::Value& entry) {
    if (entry.isString()) return entry.string();
    if (!isWhole(entry)) return {};
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(entry.number()));
    return digits;
}

std::string vnOnlineShapeFault(const vnPlatform::Value& value, const vnOnlineShape& shape) {
    if (!isKind(value, shape.body)) return std::string("not a JSON ") + kindName(shape.body);
    for (const auto& [path, kind] : shape.entries)
        if (std::string fault = pathFault(value, path, 0, kind); !fault.empty()) return fault;
    return {};
}

std::string vnOnlineStatusFault(const std::string& address, int status, const std::string& serviceText) {
    const std::string host = vnOnlineHostOf(address);
    std::string fault = host + " answered HTTP " + std::to_string(status);
    if (status / 100 == 3) return fault + ", a redirect, which is not followed";
    return serviceText.empty() ? fault : fault + ": " + vnOnlineCleanText(serviceText);
}

namespace {

std::string answerFault(const std::string& address, int status, const std::string& body,
                        const vnOnlineShape& shape, vnPlatform::Value& value, const char* messageKey,
                        const char* errorKey) {
    if (status / 100 != 2)
        return vnOnlineStatusFault(address, status,
                                   vnOnlineParseJSON(body, value) ? messageIn(value, messageKey) : "");
    if (shape.body == vnOnlineKind::kUnread) return {};
    const std::string from = "the answer from " + vnOnlineHostOf(address);
    bool tooDeep = false;
    if (!vnOnlineParseJSON(body, value, &tooDeep))
        return from +
               (tooDeep ? " is nested deeper than " + std::to_string(vnPlatform::kMostJSONDepth) + " levels"
                        : std::string(" is no JSON"));
    if (errorKey && !value[errorKey].isNull()) return vnOnlineRefusal(address, messageIn(value, messageKey));
    const std::string fault = vnOnlineShapeFault(value, shape);
    return fault.empty() ? fault : vnOnlineShapeFailure(address, fault);
}

}  // namespace

std::string vnOnlineJudgeAnswer(const std::string& address, int status, const std::string& body,
                                const vnOnlineShape& shape, vnPlatform::Value& value, const char* messageKey,
                                const char* errorKey) {
    value = vnPlatform::Value();
    const std::string fault = answerFault(address, status, body, shape, value, messageKey, errorKey);
    // Nothing of an answer that failed is taken.
    if (!fault.empty()) value = vnPlatform::Value();
    return fault;
}

std::string vnOnlineRefusal(const std::string& address, const std::string& serviceText) {
    const std::string refused = vnOnlineHostOf(address) + " refused the request";
    return serviceText.empty() ? refused : refused + ": " + vnOnlineCleanText(serviceText);
}

std::string vnOnlineShapeFailure(const std::string& address, const std::string& fault) {
    return "the answer from " + vnOnlineHostOf(address) + " is not what was asked for: " + fault;
}

bool vnOnlineHasText(const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c > 0x20 && c < 0x7f) return true;
        if (c < 0x80) continue;
        // A well-formed character past ASCII that is no C1 control.
        const size_t length = vnPlatform::utf8SequenceLength(text, at);
        if (length && !(c == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0)) return true;
        if (length) at += length - 1;
    }
    return false;
}

std::string vnOnlineCleanText(const std::string& text, std::size_t most) {
    // Where to cut: each character counts as long as it is written.
    std::size_t at = 0, written = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        std::size_t length = 1, width = 1;
        if (c < 0x20 || c == 0x7f) {
            width = 4;
        } else if (c >= 0x80) {
            length = vnPlatform::utf8SequenceLength(text, at);
            const bool c1 = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0;
            width = length == 0 ? 4 : c1 ? 8 : length;
            length = std::max<std::size_t>(length, 1);
        }
        if (written + width > most) break;
        written += width;
        at += length;
    }
    std::string out = vnPlatform::Log::printable(text.substr(0, at), true);
    if (at < text.size()) out += "… (" + std::to_string(text.size() - at) + " more bytes)";
    return out;
}

}  // namespace vnOnline
