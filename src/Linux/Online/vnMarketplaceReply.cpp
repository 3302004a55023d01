// The marketplace's answers: the reply text, each request's answer judged
// by the one answer model and handed on as property lists, kept apart from
// the request machine so the fuzz target judges them alone.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "Online/vnMarketplace.h"
#include "Online/vnMarketplaceWire.h"
#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnShareAnswers.h"
#include "Platform/vnPlatformValue.h"
#include "Resources/PropertyList/akPLST.h"

namespace vnOnline {

namespace {

namespace answers = vnShareAnswers;

// How a request's answer is read: as JSON of its shape, as the plan
// upload's text, or as a downloaded file.
enum class Read { kJSON, kUploadID, kFile };

// What a request's answer must be, and the entry of it the request reports
// (null for the whole answer).
struct AnswerOf {
    Read read;
    const vnOnlineShape* shape;
    const char* reports;
};

// By kind; the row 0 is the guest session's.
const AnswerOf& answerOf(unsigned kind) {
    using V = vnMarketplace;
    constexpr Read json = Read::kJSON;
    static const AnswerOf kDone{json, &answers::kMarketplaceDone, nullptr};
    static const AnswerOf kWhole{json, &answers::kMarketplaceReply, nullptr};
    static const AnswerOf kAnswers[] = {
        {json, &answers::kMarketplaceSession, "SESSION"},
        {json, &answers::kMarketplaceMember, "MEMBERNAME"},      // V::kGetUser
        kDone,                                                   // V::kSignOut
        kWhole,                                                  // V::kGetAsset
        kWhole,                                                  // V::kGetAssets
        kWhole,                                                  // V::kGetMemberAssets
        kWhole,                                                  // V::kGetCategories
        kDone,                                                   // V::kFlagAsset
        kDone,                                                   // V::kLikeAsset
        kDone,                                                   // V::kUnlikeAsset
        {json, &answers::kMarketplaceUploadServer, nullptr},     // V::kGetUploadServer
        {json, &answers::kMarketplaceReply, "FILEITEMIDS"},      // V::kUploadFile
        {json, &answers::kMarketplaceDownloadServer, nullptr},   // V::kGetDownloadServer
        {Read::kFile, &answers::kMarketplaceDone, nullptr},      // V::kDownloadFile
        kWhole,                                                  // V::kGlintGetPhotoList
        kWhole,                                                  // V::kGlintGetPhotoScenes
        kWhole,                                                  // V::kGlintCreateAsset
        kDone,                                                   // V::kGlintPublishAsset
        kDone,                                                   // V::kGlintDeleteAsset
        kDone,                                                   // V::kGlintUpdateMetadata
        {json, &answers::kMarketplaceAsset, "ASSETID"},          // V::kMoldraCreateAsset
        kDone,                                                   // V::kMoldraDescribeAsset
        kDone,                                                   // V::kMoldraDeleteAsset
        kDone,                                                   // V::kMoldraPublishAsset
        kDone,                                                   // V::kMoldraUnpublishAsset
        kWhole,                                                  // V::kMoldraAddFile
        kWhole,                                                  // V::kMoldraAddThumbnail
        kWhole,                                                  // V::kMoldraGetFile
        kWhole,                                                  // V::kMoldraGetThumbnail
        {Read::kUploadID, &answers::kMarketplaceDone, nullptr},  // V::kLumetraUploadEpsFiles
        {json, &answers::kMarketplaceProcessed, "FILESYSTEMR2_UPLOAD_REPLY.ISTFILEITEMIDS"},
        {json, &answers::kMarketplaceProject, "LUMETRAIT_CREATEPROJECT_REPLY.PROJECT.PROJECT_ID"},
    };
    static_assert(std::size(kAnswers) == V::kLumetraCreateProject + 1);
    return kind < std::size(kAnswers) ? kAnswers[kind] : kDone;
}

// Recursive: the reader bounds the depth first.
vnMarketplaceReply replyOf(const vnPlatform::Value& value) {
    switch (value.kind()) {
        case vnPlatform::Value::kDictionary: {
            vn::Reference<akPLST::Dictionary> dictionary(new akPLST::Dictionary);
            for (const auto& [key, entry] : value.dictionary()) {
                vnMarketplaceReply item = replyOf(entry);
                // A null entry is left out: a missing key reads the same.
                if (item) dictionary->set(vnString::CString(key.c_str(), int32_t(key.size())), item);
            }
            return dictionary;
        }
        case vnPlatform::Value::kArray: {
            vn::Reference<akPLST::Array> array(new akPLST::Array);
            for (const vnPlatform::Value& entry : value.array()) {
                vnMarketplaceReply item = replyOf(entry);
                array->append(item ? item : vnMarketplaceReply(new akPLST::String("")));
            }
            return array;
        }
        case vnPlatform::Value::kString: {
            const std::string& text = value.string();
            return vnMarketplaceReply(
                new akPLST::String(vnString::CString(text.c_str(), int32_t(text.size()))));
        }
        case vnPlatform::Value::kBoolean:
            return vnMarketplaceReply(new akPLST::Bool(value.boolean()));
        case vnPlatform::Value::kNumber:
            return vnMarketplaceReply(new akPLST::Double(value.number()));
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

vnMarketplace::Answer vnMarketplace::judgeAnswer(unsigned kind, const std::string& address, int status,
                                                 const std::string& contentType, const std::string& bytes) {
    const AnswerOf& of = answerOf(kind);
    Answer answer;
    // A download's bytes are the file: only its status is judged as text.
    const std::string text =
        of.read == Read::kFile && vnMarketplaceIsSuccess(status) ? std::string() : decodeReplyText(bytes);
    // Another success than 200 is none here; the model takes any 2xx.
    answer.fault = status / 100 == 2 && !vnMarketplaceIsSuccess(status)
                       ? vnOnlineStatusFault(address, status, "")
                       : vnOnlineJudgeAnswer(address, status, text, *of.shape, answer.value);
    // The body as its request reads it, once the status and the JSON are good.
    bool message = false;
    if (answer.fault.empty() && of.read == Read::kFile) {
        // A text answer is the server's message in place of the file.
        const std::string type = contentType.substr(0, contentType.find(';'));
        message = type.rfind("text/", 0) == 0 || type.find("json") != std::string::npos;
        if (message)
            answer.fault = "the answer from " + vnOnlineHostOf(address) + " is a message (" +
                           vnOnlineCleanText(type) + "), not the file";
    } else if (answer.fault.empty() && of.read == Read::kUploadID) {
        // An upload the server did not name is no upload.
        answer.text = readUploadID(bytes);
        if (answer.text.empty()) answer.fault = vnOnlineShapeFailure(address, "no UploadID");
    } else if (answer.fault.empty() && of.shape->body != vnOnlineKind::kUnread) {
        const vnPlatform::Value& reported = vnOnlineEntryAt(answer.value, of.reports ? of.reports : "");
        answer.reply = replyOf(reported);
        answer.text = vnOnlineText(reported);
        // A session is kept and sent back: bytes that cannot be one are refused.
        if (kind == kIdle && !vnOnlineIsToken(answer.text))
            answer.fault = vnOnlineShapeFailure(address, "no SESSION that can be a session");
    }
    if (answer.fault.empty()) return answer;
    answer.code = !vnMarketplaceIsSuccess(status) ? vnMarketplaceCodeForHttpError(status) : message ? 1 : 2;
    // Nothing of an answer that failed is taken.
    answer.value = vnPlatform::Value();
    answer.reply = nullptr;
    answer.text.clear();
    return answer;
}

}  // namespace vnOnline
