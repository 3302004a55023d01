/*
 * Turns marketplace statuses, ids, hosts and times into the exact text or code the wire format
 * uses, and checks the ones that come in. Each function works from its arguments alone, and the
 * host check reuses the id check for its port.
 */
#include "Online/vnMarketplaceWire.h"

#include <cctype>

namespace vnOnline {

// The result 0 also comes back for 200, so it cannot tell a success from an unlisted error.
int vnMarketplaceCodeForHttpError(int status) {
    switch (status) {
        case 400:
            return 3;
        case 401:
            return 1;
        case 404:
            return 4;
        case 500:
            return 5;
        default:
            return 0;
    }
}

std::string vnMarketplaceMessageForHttpError(int status) {
    switch (status) {
        case 400:
            return "Error with method usage";
        case 401:
            return "User authorization error";
        case 404:
            return "Page not found";
        case 500:
            return "System error (contact Marketplace support for these issues)";
        default:
            return "HTTP error";
    }
}

std::string vnMarketplaceURLEncodeJSON(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // isalnum follows the locale and may accept high bytes, so the 0x80 bound keeps them
        // escaped: the UTF-8 bytes C3 A9 become "%C3%A9".
        if (std::isalnum(byte) && byte < 0x80) {
            out += c;
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

bool vnMarketplaceIsId(const std::string& text, bool list) {
    if (text.empty()) return false;
    bool digitBefore = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if (c == ',' && list && digitBefore) {
            // Needing a digit again after each comma refuses "12,,34" here and "12," at the final
            // return.
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

bool vnMarketplaceIsBareHost(const std::string& text) {
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte < 0x80 && (std::isalnum(byte) || c == '.' || c == '-'))) return false;
    }
    if (colon == std::string::npos) return true;
    const std::string port = text.substr(colon + 1);
    // At most five characters, all digits, means stol can neither throw nor overflow; 99999 still
    // gets through to the range check. A second colon fails here too, as in "h:1:2".
    if (port.empty() || port.size() > 5 || !vnMarketplaceIsId(port)) return false;
    const long number = std::stol(port);
    return number >= 1 && number <= 65535;
}

std::string vnMarketplaceTimeStamp(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace vnOnline
