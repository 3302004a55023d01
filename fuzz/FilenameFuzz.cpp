// File-name clean-up and joins: clean-up is idempotent, keeps an absolute
// path absolute, and the parts split without fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/vnFilename.h"
#include "FuzzSupport.h"

namespace {

vnString::IString wide(const std::string& text) {
    return vnString::IString(text.c_str(), vnString::kConvertPlain);
}

std::wstring plain(const vnString::IString& s) { return std::wstring(s.c_str(), std::size_t(s.length())); }

void checkCleaned(const vnString::IString& given, const vnString::IString& cleaned) {
    const std::wstring p = plain(cleaned);
    VN_FUZZ_CHECK(plain(vnOS::Filename(cleaned).path) == p);  // idempotent
    VN_FUZZ_CHECK(p.find(L"//") == std::wstring::npos);
    VN_FUZZ_CHECK(p.size() <= 1 || p.back() != L'/');
    if (given.length() > 0 && given[0] == L'/') VN_FUZZ_CHECK(!p.empty() && p[0] == L'/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two texts separated by the first zero byte; the alphabet is mostly path characters.
    std::string first, second;
    std::string* current = &first;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0' && current == &first) {
            current = &second;
            continue;
        }
        *current += c;
    }
    const vnString::IString a = wide(first);
    const vnString::IString b = wide(second);

    vnOS::Filename f(a);
    checkCleaned(a, f.path);
    f.getDirectory();
    f.getBaseName();
    f.getExtension();
    f = f.getDirectory();  // an argument that lives in the parts record
    checkCleaned(f.path, f.path);

    const vnString::IString joined = vnOS::Filename::join(a, b);
    checkCleaned(a.length() > 0 ? a : b, joined);
    vnOS::Filename assigned;
    assigned = vnOS::Filename(a, b);
    VN_FUZZ_CHECK(plain(assigned.path) == plain(joined));
    return 0;
}
