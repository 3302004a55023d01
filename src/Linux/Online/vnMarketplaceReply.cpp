// The marketplace's answers as property lists: the reply text and its JSON,
// kept apart from the request machine so the fuzz target reads them alone.

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Online/vnMarketplace.h"
#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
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

vnMarketplaceReply vnMarketplace::replyEntry(const vnMarketplaceReply& reply, const char* key) {
    auto dictionary = akPLST::asDictionary(reply);
    return dictionary ? dictionary->get(key) : vnMarketplaceReply();
}

std::string vnMarketplace::replyText(const vnMarketplaceReply& item) {
    if (auto text = akPLST::asString(item)) return text->value().c_str();
    if (auto number = akPLST::asDouble(item)) {
        const double value = number->value();
        char buffer[64];
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18) {
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
            return buffer;
        }
    }
    return {};
}

vnMarketplace::Answer vnMarketplace::readAnswer(const std::string& bytes, bool needsReply,
                                                const std::array<const char*, 3>& keys, bool shown) {
    Answer answer;
    answer.reply = replyFromJSON(decodeReplyText(bytes), &answer.tooDeep);
    if (answer.tooDeep || !needsReply) return answer;
    if (!akPLST::asDictionary(answer.reply) && !akPLST::asArray(answer.reply)) {
        answer.fault = "no JSON object";
        return answer;
    }
    if (!keys[0]) return answer;
    vnMarketplaceReply at = answer.reply;
    std::string path;
    for (const char* key : keys) {
        if (!key) break;
        at = replyEntry(at, key);
        // Appended in steps: g++ 12 warns falsely (-Wrestrict) on "literal" + temporary.
        if (!path.empty()) path += '.';
        path += key;
    }
    answer.text = replyText(at);
    // A name to show has something to show, and is cleaned as all service text is.
    if (shown) answer.text = vnOnlineHasText(answer.text) ? vnOnlineCleanText(answer.text) : std::string();
    if (answer.text.empty()) {
        answer.fault = "no ";
        answer.fault += path;
    }
    return answer;
}

std::string vnMarketplace::readUploadID(const std::string& bytes) {
    const std::string text = decodeReplyText(bytes);
    const std::string marker = "UploadID=";
    const auto at = text.find(marker);
    if (at == std::string::npos) return {};
    const auto begin = at + marker.size();
    std::string id = text.substr(begin, text.find('\n', begin) - begin);
    if (!id.empty() && id.back() == '\r') id.pop_back();
    return vnOnlineIsToken(id) ? id : std::string();
}

vnMarketplaceReply vnMarketplace::replyFromJSON(const std::string& text, bool* tooDeep) {
    // Issue 160: 30,000 nested arrays overflowed the stack here.
    const nlohmann::json json = vnPlatform::parseJSON(text, tooDeep);
    if (json.is_discarded()) return {};
    return itemFromJSON(json);
}

}  // namespace vnOnline
