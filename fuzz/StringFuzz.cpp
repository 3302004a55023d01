// String find, split and scan: results agree with the standard library's,
// split pieces put back together give the text, and 64-bit numbers round-trip.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/vnString.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vnString::CString;
    using vnString::IString;
    if (size < 3) return 0;
    const char separator = static_cast<char>(data[0]);
    const int32_t from = static_cast<int8_t>(data[1]);
    const bool skipEmpty = data[2] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    const CString s(text.c_str(), static_cast<int32_t>(text.size()));
    VN_FUZZ_CHECK(s.length() == static_cast<int32_t>(text.size()));

    // find / rfind against std::string.
    const std::size_t start = from < 0 ? 0 : std::size_t(from);
    const std::size_t expected = text.find(separator, start);
    VN_FUZZ_CHECK(s.find(separator, from) == (expected == std::string::npos ? -1 : int32_t(expected)));
    const std::size_t back = text.rfind(separator, from < 0 ? std::string::npos : std::size_t(from));
    VN_FUZZ_CHECK(s.rfind(separator, from) == (back == std::string::npos ? -1 : int32_t(back)));

    // Splitting with the separators kept gives the bytes back in order.
    const std::string zeroFree(s.c_str());
    const CString z(zeroFree.c_str());
    std::string joined;
    for (const CString& piece : vnString::splitWithChar(z, separator, skipEmpty, true)) {
        VN_FUZZ_CHECK(piece.length() > 0);
        joined.append(piece.c_str(), std::size_t(piece.length()));
    }
    VN_FUZZ_CHECK(joined == zeroFree);
    for (const CString& piece : vnString::splitWithChar(z, separator, skipEmpty, false)) {
        VN_FUZZ_CHECK(piece.find(separator) == -1);
        if (skipEmpty) VN_FUZZ_CHECK(piece.length() > 0);
    }

    // Wide search agrees with std::wstring.
    const IString wide(zeroFree.c_str(), vnString::kConvertPlain);
    const std::wstring w(wide.c_str(), std::size_t(wide.length()));
    if (w.size() >= 2) {
        const IString needle(IString(wide, 1, 2));
        const std::size_t at = w.find(std::wstring(needle.c_str(), std::size_t(needle.length())));
        VN_FUZZ_CHECK(wide.find(needle) == (at == std::wstring::npos ? -1 : int32_t(at)));
    }
    VN_FUZZ_CHECK(wide.compareNoCase(wide) == 0);

    // Scanning then printing a 64-bit number is stable.
    const int64_t value = vn::scanInt64(zeroFree.c_str());
    VN_FUZZ_CHECK(vn::scanInt64(vn::printInt64(value)) == value);
    const uint64_t unsignedValue = vn::scanUInt64(zeroFree.c_str());
    VN_FUZZ_CHECK(vn::scanUInt64(vn::printUInt64(unsignedValue)) == unsignedValue);

    // Formatting text in with %s never fails on bytes that are not UTF-8.
    IString formatted;
    if (!zeroFree.empty()) VN_FUZZ_CHECK(formatted.format("[%s]", zeroFree.c_str()) > 0);
    return 0;
}
