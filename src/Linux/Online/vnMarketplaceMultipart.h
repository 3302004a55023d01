#pragma once

// The multipart form body the marketplace's upload server reads. The parts
// follow the form's own order, byte for byte.

#include <string>
#include <utility>
#include <vector>

namespace vnOnline {

struct vnMarketplaceFormValue {
    enum class Kind {
        String,  // text, sent as UTF-8
        File,    // the bytes of the file at a path, named by its last path component
        Data,    // bytes, named by their key
    };
    Kind kind = Kind::String;
    // The text, the file's path or the bytes.
    std::string value;

    static vnMarketplaceFormValue string(std::string text) { return {Kind::String, std::move(text)}; }
    static vnMarketplaceFormValue file(std::string path) { return {Kind::File, std::move(path)}; }
    static vnMarketplaceFormValue data(std::string bytes) { return {Kind::Data, std::move(bytes)}; }
};

// Keys with their values in the order they are sent.
using vnMarketplaceForm = std::vector<std::pair<std::string, vnMarketplaceFormValue>>;

// The boundary of every upload, announced as
// "multipart/form-data; boundary=0xKhTmLbOuNdArY".
inline constexpr const char* vnMarketplaceBoundary = "0xKhTmLbOuNdArY";

// The body of form with the given boundary. False, with body untouched and
// error naming the file, when a file value cannot be read: a part sent
// empty would be a broken upload reported as a good one.
bool vnMarketplaceMultipartBody(const vnMarketplaceForm& form, const std::string& boundary, std::string& body,
                                std::string* error = nullptr);

}  // namespace vnOnline
