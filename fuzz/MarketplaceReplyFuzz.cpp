// The marketplace client's answers: any reply body reads without a crash, a
// leak or running out of stack; a reply too deep to read yields nothing,
// and what is read is no deeper than the bound and copies whole. Read as
// the order's requests read them (the member, the upload, its processing,
// the project), an answer is either refused as not of its shape or gives
// a name that is plain text and ids that can be sent back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Online/vnMarketplace.h"
#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Platform/vnPlatformJSON.h"
#include "Resources/PropertyList/akPLST.h"

namespace {

// Containers on the longest path down, counted without recursion.
int depthOf(const akPLST::Item* root) {
    int most = 0;
    std::vector<std::pair<const akPLST::Item*, int>> open{{root, 0}};
    while (!open.empty()) {
        const auto [item, above] = open.back();
        open.pop_back();
        if (auto array = dynamic_cast<const akPLST::Array*>(item)) {
            most = std::max(most, above + 1);
            for (int i = 0; i < array->size(); ++i) open.emplace_back(array->get(i).get(), above + 1);
        } else if (auto dict = dynamic_cast<const akPLST::Dictionary*>(item)) {
            most = std::max(most, above + 1);
            for (const auto& entry : dict->entries()) open.emplace_back(entry.second.get(), above + 1);
        }
    }
    return most;
}

// Text that keeps to its line: no control character at all.
bool oneLine(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// The answers of the order's requests, read as the client reads them.
void readAsTheOrderDoes(const std::string& bytes) {
    using vnOnline::vnMarketplace;
    const vnMarketplace::Answer member = vnMarketplace::readAnswer(bytes, true, {"MEMBERNAME"}, true);
    if (!member.tooDeep && member.fault.empty())
        VN_FUZZ_CHECK(vnOnline::vnOnlineHasText(member.text) && oneLine(member.text));
    const vnMarketplace::Answer project = vnMarketplace::readAnswer(
        bytes, true, {"LUMETRAIT_CREATEPROJECT_REPLY", "PROJECT", "PROJECT_ID"}, false);
    if (!project.tooDeep && project.fault.empty()) VN_FUZZ_CHECK(!project.text.empty());
    const vnMarketplace::Answer server = vnMarketplace::readAnswer(bytes, true, {}, false);
    if (!server.tooDeep && server.fault.empty()) VN_FUZZ_CHECK(bool(server.reply));
    const std::string upload = vnMarketplace::readUploadID(bytes);
    VN_FUZZ_CHECK(upload.empty() || vnOnline::vnOnlineIsToken(upload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readAsTheOrderDoes(bytes);
    const std::string text = vnOnline::vnMarketplace::decodeReplyText(bytes);
    bool tooDeep = false;
    const vnOnline::vnMarketplaceReply reply = vnOnline::vnMarketplace::replyFromJSON(text, &tooDeep);
    if (tooDeep) VN_FUZZ_CHECK(!reply);
    if (!reply) return 0;
    VN_FUZZ_CHECK(depthOf(reply.get()) <= vnPlatform::kMostJSONDepth);
    vn::Reference<akPLST::Item> copy;
    reply->clone(copy);
    VN_FUZZ_CHECK(copy && copy->sameShape(reply.get()));
    return 0;
}
