// UTF-8 conversion both ways: valid UTF-8 round-trips byte for byte; any wide
// text converts without overrunning, and its valid characters come back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/vnTextConversion.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vnString;
    // Narrow to wide and back. The functions read zero-terminated text.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const char* text = input.c_str();
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    bool complete = false;
    const int32_t wide = narrowToWide(text, length, nullptr, 0, &complete);
    std::vector<wchar_t> decoded(static_cast<std::size_t>(wide) + 1);
    const int32_t produced = narrowToWide(text, length, decoded.data(), wide + 1, nullptr);
    VN_FUZZ_CHECK(produced == wide);
    if (complete && length > 0) {
        const int32_t bytes = wideToNarrow(decoded.data(), produced, nullptr, 0, nullptr);
        std::vector<char> encoded(static_cast<std::size_t>(bytes) + 1);
        bool back = false;
        VN_FUZZ_CHECK(wideToNarrow(decoded.data(), produced, encoded.data(), bytes + 1, &back) == bytes);
        VN_FUZZ_CHECK(back);
        VN_FUZZ_CHECK(bytes == length && std::memcmp(encoded.data(), text, std::size_t(length)) == 0);
    }

    // Arbitrary 32-bit characters to narrow and back: every valid character survives.
    std::vector<wchar_t> chars;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t c;
        std::memcpy(&c, data + i, 4);
        if (c == 0) break;
        chars.push_back(static_cast<wchar_t>(c));
    }
    const int32_t n = static_cast<int32_t>(chars.size());
    chars.push_back(0);
    const int32_t bytes = wideToNarrow(chars.data(), n, nullptr, 0, nullptr);
    std::vector<char> narrow(static_cast<std::size_t>(bytes) + 1);
    bool all = false;
    VN_FUZZ_CHECK(wideToNarrow(chars.data(), n, narrow.data(), bytes + 1, &all) == bytes);
    if (all && n > 0) {
        std::vector<wchar_t> again(static_cast<std::size_t>(n) + 1);
        VN_FUZZ_CHECK(narrowToWide(narrow.data(), bytes, again.data(), n + 1, nullptr) == n);
        VN_FUZZ_CHECK(std::memcmp(again.data(), chars.data(), std::size_t(n) * sizeof(wchar_t)) == 0);
    }
    return 0;
}
