// The driver's script lines (lumetra --drive): any text splits into words
// and reads as call arguments without a crash, a leak or running out of
// stack; a failure always says why.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Host/akHostScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> words;
        std::string problem;
        if (!akHost::splitWords(line, words, problem)) VN_FUZZ_CHECK(!problem.empty());
        std::vector<vn::Reference<akPLST::Item>> arguments;
        problem.clear();
        if (!akHost::parseCallArguments(line, arguments, problem)) VN_FUZZ_CHECK(!problem.empty());
    }
    return 0;
}
