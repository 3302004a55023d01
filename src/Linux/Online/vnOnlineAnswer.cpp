#include "Online/vnOnlineAnswer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Online/vnOnlineHttp.h"
#include "Platform/vnPlatformJSON.h"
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

namespace {

// The character of the well-formed UTF-8 sequence of length bytes at at.
char32_t characterAt(const std::string& text, std::size_t at, std::size_t length) {
    static const unsigned char lead[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t c = static_cast<unsigned char>(text[at]) & lead[length];
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
    return c;
}

// The characters that change how text around them is drawn or split, or
// are drawn as nothing: Unicode's format characters (bidirectional
// controls, zero-width characters, the soft hyphen, the byte order mark,
// tags) and its line and paragraph separators (general categories Cf, Zl
// and Zp).
bool isFormatCharacter(char32_t c) {
    return c == 0xad || (c >= 0x600 && c <= 0x605) || c == 0x61c || c == 0x6dd || c == 0x70f ||
           (c >= 0x890 && c <= 0x891) || c == 0x8e2 || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) ||
           c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) || c == 0x110bd || c == 0x110cd ||
           (c >= 0x13430 && c <= 0x1343f) || (c >= 0x1bca0 && c <= 0x1bca3) ||
           (c >= 0x1d173 && c <= 0x1d17a) || c == 0xe0001 || (c >= 0xe0020 && c <= 0xe007f);
}

// How long the character at at is (1 for a byte of ill-formed UTF-8), and
// whether it is shown escaped: a control character (C0, DEL, C1), a format
// character or separator, or a byte of ill-formed UTF-8.
std::size_t characterLength(const std::string& text, std::size_t at, bool& escaped) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        escaped = c < 0x20 || c == 0x7f;
        return 1;
    }
    const std::size_t length = vnPlatform::utf8SequenceLength(text, at);
    if (length == 0) {
        escaped = true;
        return 1;
    }
    const char32_t character = characterAt(text, at, length);
    escaped = character < 0xa0 || isFormatCharacter(character);
    return length;
}

// The characters drawn as blank space or as nothing that are shown as they
// are: every space (Unicode's Zs), the Hangul fillers, the blank braille
// pattern, and the other default-ignorable characters that are no format
// characters (the combining grapheme joiner, the Khmer inherent vowels, the
// variation selectors). A name of these alone shows as blanks.
bool isBlankDrawn(char32_t c) {
    return c == 0x20 || c == 0xa0 || c == 0x34f || c == 0x115f || c == 0x1160 || c == 0x1680 ||
           (c >= 0x17b4 && c <= 0x17b5) || (c >= 0x180b && c <= 0x180f) || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x202f || c == 0x205f || c == 0x2800 || c == 0x3000 || c == 0x3164 ||
           (c >= 0xfe00 && c <= 0xfe0f) || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

}  // namespace

bool vnOnlineHasText(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        bool escaped = false;
        const std::size_t length = characterLength(text, at, escaped);
        // Neither a blank nor a character shown escaped.
        if (!escaped && !isBlankDrawn(characterAt(text, at, length))) return true;
        at += length;
    }
    return false;
}

std::string vnOnlinePageFault(const std::string& address, int status, const std::string& title) {
    if (status < 400) return {};
    return "the page " + address.substr(0, address.find_first_of("?#")) + " answered HTTP " +
           std::to_string(status) + (title.empty() ? "" : ": " + vnOnlineCleanText(title));
}

std::string vnOnlineCleanText(const std::string& text, std::size_t most) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    // One pass: each character is written as it is, or escaped byte by
    // byte, while it fits in most bytes.
    std::size_t at = 0;
    while (at < text.size()) {
        bool escaped = false;
        const std::size_t length = characterLength(text, at, escaped);
        if (out.size() + (escaped ? 4 * length : length) > most) break;
        for (std::size_t i = at; i < at + length; ++i) {
            if (!escaped) {
                out += text[i];
                continue;
            }
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
        at += length;
    }
    if (at < text.size()) out += "… (" + std::to_string(text.size() - at) + " more bytes)";
    return out;
}

}  // namespace vnOnline
