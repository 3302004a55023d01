#pragma once

// One model of a request's answer for every service the share screens talk
// to: each request states the shape its answer must have, one reader judges
// a finished answer by its status and that shape, and one cleaner makes the
// text a service sent fit to print or show. An answer that is not a success
// of its shape is a failure whose reason names the host, never taken as
// success with parts of it missing (issue 191).

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vnPlatform {
class Value;
}

namespace vnOnline {

// What a value in an answer must be.
enum class vnOnlineKind {
    kObject,  // a JSON object
    kList,    // a JSON list
    kText,    // a string with something to show (vnOnlineHasText)
    kId,      // a string with something in it, or a whole number
    kNumber,  // a finite number
    kFlag,    // true or false
    // A string with something to show, or a whole number: some servers
    // write a name of digits as a number (the marketplace's member name).
    kName,
    kTree,  // a JSON object or a JSON list (a body whose shape is the caller's)
    // A body not read at all: whatever comes with a success is taken (an
    // answer that only says "done").
    kUnread,
};

// What a request's answer must hold: its body of a kind (a JSON object, a
// list, either, or a body not read), and an entry of its kind at each
// path. A path's steps are separated by dots; the step "[]" stands for
// every item of a list ("[].name": each item has a name).
struct vnOnlineShape {
    vnOnlineKind body = vnOnlineKind::kObject;
    std::vector<std::pair<std::string, vnOnlineKind>> entries;
};

// The entry at a path of an answer (steps separated by dots, no "[]"; ""
// for the answer itself): null when there is none.
const vnPlatform::Value& vnOnlineEntryAt(const vnPlatform::Value& value, const std::string& path);
// An entry of a kText, kId or kName kind as text: a string as it is, a
// whole number below 10^18 as its digits, anything else (missing, a
// fraction, a list) "".
std::string vnOnlineText(const vnPlatform::Value& entry);

// What is wrong with value as an answer of shape: "" when nothing is, else
// the first thing missing ("not a JSON object", "no name (text)",
// "[].aid is no id").
std::string vnOnlineShapeFault(const vnPlatform::Value& value, const vnOnlineShape& shape);

// A finished request's answer judged: "" when status is a success (2xx)
// and body is JSON of the shape (read into value; a kUnread body is not
// read); else why not, naming the host of address: "HOST answered HTTP
// 302, a redirect, which is not followed", "HOST answered HTTP 500: TEXT"
// (TEXT the service's own message, at messageKey of a JSON object body,
// cleaned), "the answer from HOST is no JSON", "the answer from HOST is
// nested deeper than 64 levels", "the answer from HOST is not what was
// asked for: no text at name". A success whose body holds a message at
// errorKey is the service refusing too (vnOnlineRefusal).
std::string vnOnlineJudgeAnswer(const std::string& address, int status, const std::string& body,
                                const vnOnlineShape& shape, vnPlatform::Value& value,
                                const char* messageKey = "error", const char* errorKey = nullptr);

// The reason for an answer whose shape has fault, naming the host of
// address: "the answer from HOST is not what was asked for: FAULT".
std::string vnOnlineShapeFailure(const std::string& address, const std::string& fault);

// The reason for a success in which the service refuses the request,
// naming the host: "HOST refused the request: TEXT" (cleaned), without
// the colon when it sent no text.
std::string vnOnlineRefusal(const std::string& address, const std::string& serviceText);

// The reason for an HTTP status that is no success, naming the host:
// redirects as redirects (no API client follows one), others with the
// service's text when it sent one.
std::string vnOnlineStatusFault(const std::string& address, int status, const std::string& serviceText);

// Whether text has something to show: a character that is not shown
// escaped (vnOnlineCleanText) and not drawn as blank space or as nothing
// (any space, a Hangul filler, the blank braille pattern, a variation
// selector and the like).
bool vnOnlineHasText(const std::string& text);

// A page the site answered with an HTTP failure (400 and up), in words:
// "the page ADDRESS answered HTTP 500: TITLE", the address without its
// query (which may carry a session), the page's title cleaned; "" for any
// other status.
std::string vnOnlinePageFault(const std::string& address, int status, const std::string& title);

// The longest service text printed or shown, in bytes of the cleaned text.
constexpr std::size_t kMostServiceText = 300;

// The one cleaner of text a service sent, for a log line or the screen:
// every control character (line feed and tab included, C0, DEL, C1) and
// every byte of ill-formed UTF-8 written as \xNN, so the text keeps to its
// line, and cut to most bytes with the count of what was left out
// ("… (N more bytes)").
std::string vnOnlineCleanText(const std::string& text, std::size_t most = kMostServiceText);

}  // namespace vnOnline
