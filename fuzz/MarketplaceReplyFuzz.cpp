// The marketplace client's answers: any reply body reads without a crash, a
// leak or running out of stack. Each request's answer, at a success, a
// redirect and a failure, is judged by the one answer model as the client
// judges it: taken only whole and of its request's shape (a name that is
// plain text, ids that can be sent back, what it reports no deeper than the
// bound and copying whole), else refused with a reason on one line that
// names the host.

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

// Every request's answer, judged as the client judges it.
void judgeAsTheClientDoes(const std::string& bytes) {
    using vnOnline::vnMarketplace;
    for (unsigned kind = vnMarketplace::kIdle; kind <= vnMarketplace::kLumetraCreateProject; ++kind) {
        for (const int status : {200, 302, 500}) {
            const vnMarketplace::Answer answer = vnMarketplace::judgeAnswer(
                kind, "http://127.0.0.1:9/API", status, "application/octet-stream", bytes);
            if (!answer.fault.empty()) {
                VN_FUZZ_CHECK(oneLine(answer.fault) && answer.fault.find("127.0.0.1:9") != std::string::npos);
                VN_FUZZ_CHECK(answer.code == (status == 200 ? 2 : status == 500 ? 5 : 0));
                VN_FUZZ_CHECK(!answer.reply && answer.text.empty());
                continue;
            }
            VN_FUZZ_CHECK(status == 200 && answer.code == 0);
            if (kind == vnMarketplace::kGetUser)
                VN_FUZZ_CHECK(vnOnline::vnOnlineHasText(vnOnline::vnOnlineCleanText(answer.text)) &&
                              oneLine(vnOnline::vnOnlineCleanText(answer.text)));
            if (kind == vnMarketplace::kIdle || kind == vnMarketplace::kLumetraUploadEpsFiles)
                VN_FUZZ_CHECK(vnOnline::vnOnlineIsToken(answer.text));
            if (kind == vnMarketplace::kLumetraProcessUpload || kind == vnMarketplace::kLumetraCreateProject)
                VN_FUZZ_CHECK(!answer.text.empty());
            if (!answer.reply) continue;
            VN_FUZZ_CHECK(depthOf(answer.reply.get()) <= vnPlatform::kMostJSONDepth);
            vn::Reference<akPLST::Item> copy;
            answer.reply->clone(copy);
            VN_FUZZ_CHECK(copy && copy->sameShape(answer.reply.get()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    judgeAsTheClientDoes(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
