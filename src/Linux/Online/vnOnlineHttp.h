#pragma once

// What the share services' HTTP clients have in common: query and
// percent-encoding, multipart form parts, JSON replies as platform values,
// and the rule for where a password may be sent.

#include <string>

namespace vnPlatform {
class Value;
}

namespace vnOnline {

// The value of a key in a query ("a=1&b=2"), percent- and plus-decoded; ""
// when missing.
std::string vnOnlineQueryValue(const std::string& query, const std::string& key);
// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string vnOnlinePercentEncode(const std::string& text);

// The header of one multipart/form-data part, after its boundary line: a
// text part without filename, a file part with it and its type. Quotes and
// line breaks in names are escaped so a name cannot end its header.
std::string vnOnlineFormPartHeader(const std::string& name, const std::string& filename = {},
                                   const std::string& contentType = {});
// A fresh boundary (random, so no content holds it by chance).
std::string vnOnlineFormBoundary();
// Random bytes as hex text, for sign-in states and boundaries.
std::string vnOnlineRandomHex(int bytes);

// A JSON text as a platform value; false for text that is no JSON or nests
// deeper than vnPlatform::kMostJSONDepth (and then tooDeep, when given, is
// set).
bool vnOnlineParseJSON(const std::string& text, vnPlatform::Value& value, bool* tooDeep = nullptr);

// Whether text a service sent can be a session, token or id, kept in the
// secret store and sent back: 1 to 4096 printable ASCII characters (space
// included). Anything else is refused, never stored.
bool vnOnlineIsToken(const std::string& text);

// Whether credentials may go to base: over https, or to this machine's own
// loopback address (a test host).
bool vnOnlineMaySendCredentials(const std::string& base);
// The host of an address ("http://h:1/x" -> "h:1"); "" when none.
std::string vnOnlineHostOf(const std::string& address);

}  // namespace vnOnline
