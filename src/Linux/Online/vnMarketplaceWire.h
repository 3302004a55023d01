#pragma once

// Small pieces of the marketplace's wire format: the error code and log
// text of an HTTP status, query escaping, the checks on ids and hosts that
// come back in replies, and the time stamp.

#include <ctime>
#include <string>

namespace vnOnline {

// The one status the marketplace answers a request with: any other, another
// success (2xx) too, is an HTTP error.
constexpr bool vnMarketplaceIsSuccess(int status) { return status == 200; }
// 400 → 3, 401 → 1, 404 → 4, 500 → 5, any other status → 0.
int vnMarketplaceCodeForHttpError(int status);
// The status's text for the log line "### HTTP Error: %d - %@".
std::string vnMarketplaceMessageForHttpError(int status);

// Percent-escapes text as UTF-8 (upper-case hex), keeping only letters,
// digits and "-._~": every character a URL reserves, the space, "%" and
// non-ASCII bytes are escaped, so the result is safe as one query value.
std::string vnMarketplaceURLEncodeJSON(const std::string& text);

// An id as the server sends it: digits only, or with list digits separated
// by single commas ("12,34"). Empty text is no id.
bool vnMarketplaceIsId(const std::string& text, bool list = false);

// A host the client may send a session to: "name[:port]" with no path,
// user, query, fragment or white space.
bool vnMarketplaceIsBareHost(const std::string& text);

// "yyyy-MM-dd HH:mm:ss" in GMT.
std::string vnMarketplaceTimeStamp(std::time_t when);

}  // namespace vnOnline
