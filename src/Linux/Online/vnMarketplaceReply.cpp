// The marketplace's answers as property lists: the reply text and its JSON,
// kept apart from the request machine so the fuzz target reads them alone.

#include <nlohmann/json.hpp>

#include "Online/vnMarketplace.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformValue.h"
#include "Resources/PropertyList/akPLST.h"

namespace vnOnline {

namespace {

// Recursive: the reader bounds the depth first.
vnMarketplaceReply itemFromJSON(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::object: {
            vn::Reference<akPLST::Dictionary> dictionary(new akPLST::Dictionary);
            for (const auto& [key, value] : json.items()) {
                vnMarketplaceReply item = itemFromJSON(value);
                // A null entry is left out: a missing key reads the same.
                if (item) dictionary->set(vnString::CString(key.c_str(), int32_t(key.size())), item);
            }
            return dictionary;
        }
        case nlohmann::json::value_t::array: {
            vn::Reference<akPLST::Array> array(new akPLST::Array);
            for (const auto& value : json) {
                vnMarketplaceReply item = itemFromJSON(value);
                array->append(item ? item : vnMarketplaceReply(new akPLST::String("")));
            }
            return array;
        }
        case nlohmann::json::value_t::string: {
            const auto& text = json.get_ref<const std::string&>();
            return vnMarketplaceReply(
                new akPLST::String(vnString::CString(text.c_str(), int32_t(text.size()))));
        }
        case nlohmann::json::value_t::boolean:
            return vnMarketplaceReply(new akPLST::Bool(json.get<bool>()));
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return vnMarketplaceReply(new akPLST::Double(json.get<double>()));
        default:
            return {};
    }
}

}  // namespace

std::string vnMarketplace::decodeReplyText(const std::string& bytes) {
    if (vnPlatform::validUTF8(bytes) == bytes) return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

vnMarketplaceReply vnMarketplace::replyFromJSON(const std::string& text, bool* tooDeep) {
    // Issue 160: 30,000 nested arrays overflowed the stack here.
    const nlohmann::json json = vnPlatform::parseJSON(text, tooDeep);
    if (json.is_discarded()) return {};
    return itemFromJSON(json);
}

}  // namespace vnOnline
