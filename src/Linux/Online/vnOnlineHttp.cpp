/*
 * Encodes and decodes the text that HTTP requests and replies carry, and decides which addresses
 * may be given credentials. For a multipart body, one function makes the boundary from random hex
 * and another writes the header that goes before each part's content. Reply text is first parsed
 * under a nesting limit and only then copied recursively into platform values. No function keeps
 * state between calls, so they can be used in any order.
 */
#include "Online/vnOnlineHttp.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformValue.h"

namespace vnOnline {

// Gives -1 for a character that is no hex digit, so the decoder can test both digits before it
// uses them.
static int onlineHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks the pairs between "&" signs and returns the first whose key matches, so later duplicates
// are ignored. The key is compared as it stands in the query, without decoding. A missing key,
// "key" and "key=" all give "".
std::string vnOnlineQueryValue(const std::string& query, const std::string& key) {
    size_t at = 0;
    while (at <= query.size()) {
        const size_t amp = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, amp - at);
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key) {
            const std::string raw = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
            std::string decoded;
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+') {
                    decoded += ' ';
                } else if (raw[i] == '%' && i + 2 < raw.size() && onlineHexDigit(raw[i + 1]) >= 0 &&
                           onlineHexDigit(raw[i + 2]) >= 0) {
                    // "%41" gives 4 * 16 + 1 = 65, the letter A. An escape that is cut short or
                    // has a wrong digit, such as "%4" or "%zz", fails the condition and is copied
                    // unchanged.
                    decoded += char(onlineHexDigit(raw[i + 1]) * 16 + onlineHexDigit(raw[i + 2]));
                    i += 2;
                } else {
                    decoded += raw[i];
                }
            }
            return decoded;
        }
        // After the last pair this is one past the query's size, which ends the loop.
        at = amp + 1;
    }
    return {};
}

// A space becomes "%20", not "+". Since "%" is escaped as well, encoding text twice changes it
// again: "%20" turns into "%2520".
std::string vnOnlinePercentEncode(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

std::string quotedName(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// Recursive: the reader bounds the depth first.
vnPlatform::Value toValue(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::boolean:
            return vnPlatform::Value(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            // Whole numbers become doubles as well, so those beyond 2^53 can lose their last
            // digits: 9007199254740993 becomes 9007199254740992.
            return vnPlatform::Value(json.get<double>());
        case nlohmann::json::value_t::string:
            return vnPlatform::Value(json.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            vnPlatform::Value::Array items;
            for (const auto& item : json) items.push_back(toValue(item));
            return vnPlatform::Value(std::move(items));
        }
        case nlohmann::json::value_t::object: {
            vnPlatform::Value::Dictionary entries;
            for (const auto& [key, item] : json.items()) entries[key] = toValue(item);
            return vnPlatform::Value(std::move(entries));
        }
        default:
            // JSON null ends up here and becomes a default Value.
            return vnPlatform::Value();
    }
}

}  // namespace

std::string vnOnlineFormPartHeader(const std::string& name, const std::string& filename,
                                   const std::string& contentType) {
    std::string out = "Content-Disposition: form-data; name=\"" + quotedName(name) + "\"";
    if (!filename.empty()) out += "; filename=\"" + quotedName(filename) + "\"";
    out += "\r\n";
    if (!contentType.empty()) out += "Content-Type: " + contentType + "\r\n";
    // The empty line ends the header, so the part's content must follow directly.
    return out + "\r\n";
}

// The text is twice as long as the byte count: 12 bytes give 24 digits. Zero or a negative count
// gives "".
std::string vnOnlineRandomHex(int bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string raw(size_t(std::max(bytes, 0)), '\0');
    size_t got = 0;
    while (got < raw.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it already has until the buffer is full.
        const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
        if (n <= 0) continue;
        got += size_t(n);
    }
    std::string out;
    for (const unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string vnOnlineFormBoundary() { return "----vnForm" + vnOnlineRandomHex(12); }

// On failure value is left as it was, so a caller that reuses one must clear it itself.
bool vnOnlineParseJSON(const std::string& text, vnPlatform::Value& value, bool* tooDeep) {
    // Issue 160: toValue recurses, and 30,000 nested arrays overflowed the
    // stack.
    const nlohmann::json json = vnPlatform::parseJSON(text, tooDeep);
    if (json.is_discarded()) return false;
    value = toValue(json);
    return true;
}

bool vnOnlineIsToken(const std::string& text) {
    if (text.empty() || text.size() > 4096) return false;
    for (const unsigned char c : text)
        if (c < 0x20 || c >= 0x7f) return false;
    return true;
}

std::string vnOnlineHostOf(const std::string& address) {
    if (address.find("://") == std::string::npos) return {};
    return vnPlatform::hostOf(address);
}

bool vnOnlineMaySendCredentials(const std::string& base) {
    std::string scheme = base.substr(0, base.find("://"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    std::string host = vnOnlineHostOf(base);
    if (!host.empty() && host[0] == '[') {
        // An IPv6 address has colons of its own, so the port is cut after the bracket:
        // "[::1]:8080" becomes "[::1]". Without a closing bracket, find gives npos, adding 1 wraps
        // to 0, and the empty host is refused below.
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The whole name must match, so "localhost.example.com" is refused over plain http.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace vnOnline
