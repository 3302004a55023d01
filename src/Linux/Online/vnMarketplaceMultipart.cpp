/*
 * Builds a multipart form body in memory, one part per form entry. Text and data values are copied
 * from the form, while a file value is a path whose bytes are read when its part is reached.
 */
#include "Online/vnMarketplaceMultipart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vnOnline {

namespace {

bool readWholeFile(const std::string& path, std::string& bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (in.is_open()) {
        std::ostringstream text;
        text << in.rdbuf();
        if (!in.bad()) {
            bytes = text.str();
            return true;
        }
    }
    if (error) *error = "cannot read " + path + " for the upload: " + std::strerror(errno);
    return false;
}

std::string lastPathComponent(const std::string& path) {
    // Trailing slashes go first, so "/a/b.png/" gives "b.png"; the loop stops at one character, so
    // "/" stays "/" instead of becoming empty.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

bool vnMarketplaceMultipartBody(const vnMarketplaceForm& form, const std::string& boundary, std::string& body,
                                std::string* error) {
    // Parts gather in a local string, so an early return for an unreadable file drops them and
    // leaves the caller's body alone.
    std::string out;
    for (const auto& [key, value] : form) {
        out += "--" + boundary + "\r\n";
        switch (value.kind) {
            case vnMarketplaceFormValue::Kind::String:
                // The blank line ends the part's headers; what follows is content.
                out += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
                out += value.value;
                break;
            case vnMarketplaceFormValue::Kind::File: {
                std::string bytes;
                if (!readWholeFile(value.value, bytes, error)) return false;
                out += "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" +
                       lastPathComponent(value.value) + "\"\r\n";
                out += "Content-Type: application/octet-stream\r\n\r\n";
                out += bytes;
                break;
            }
            case vnMarketplaceFormValue::Kind::Data:
                out += "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + key + "\"\r\n";
                out += "Content-Type: application/octet-stream\r\n\r\n";
                out += value.value;
                break;
        }
        // This line break belongs to the next delimiter, not to the part, so a file's bytes arrive
        // without an extra ending.
        out += "\r\n";
    }
    // The trailing "--" marks the last delimiter; an empty form yields this line alone.
    out += "--" + boundary + "--\r\n";
    body = std::move(out);
    return true;
}

}  // namespace vnOnline
