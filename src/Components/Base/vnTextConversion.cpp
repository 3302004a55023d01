/*
 * Converts between UTF-8 and 32-bit text in two passes: the first measures and checks the whole
 * text, the second writes it. A null destination stops after the first pass, so callers can ask
 * for the size, and a result that leaves no room for the terminator gives 0 with the destination
 * untouched. If the strict pass meets something it cannot convert, the whole text is done again by
 * a lossy path that puts "?" for what fails. The marked variants add rules for null and empty text
 * and for the byte-order mark, then pass the work on.
 */
#include "Base/vnTextConversion.h"

#include <cstring>
#include <cwchar>

namespace vnString {

namespace {

constexpr wchar_t kReplacementWide = L'?';
constexpr char kReplacementNarrow = '?';

// UTF-8 byte count of one character, 0 when it has no encoding (surrogates, beyond U+10FFFF).
inline int encodedLength(wchar_t c) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    if (u >= 0xD800 && u <= 0xDFFF) return 0;
    if (u < 0x10000) return 3;
    if (u <= 0x10FFFF) return 4;
    return 0;
}

// Does not check c: callers must have had a nonzero encodedLength() for it. U+00E9 gives C3 A9,
// from 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
inline char* encode(wchar_t c, char* out) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
        *out++ = static_cast<char>(u);
    } else if (u < 0x800) {
        *out++ = static_cast<char>(0xC0 | (u >> 6));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (u >> 12));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (u >> 18));
        *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

// Decodes one character at s. Returns its byte length (0 at the terminating zero) and stores it in
// out, or -1 for an invalid or truncated sequence, overlong forms, surrogates and values beyond
// U+10FFFF (what a strict UTF-8 decoder refuses).
inline int decode(const unsigned char* s, wchar_t& out) {
    const unsigned b0 = s[0];
    if (b0 < 0x80) {
        out = static_cast<wchar_t>(b0);
        return b0 == 0 ? 0 : 1;
    }
    int len;
    uint32_t u;
    uint32_t min;
    // C0 and C1 are left out because they could only start overlong forms of characters below
    // 0x80.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        u = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        u = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        u = b0 & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned b = s[i];  // a zero byte ends the scan here: it is no continuation byte
        if ((b & 0xC0) != 0x80) return -1;
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        u = (u << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule out everything: E0 80 80 falls below min, and F4 90 80 80
    // gives 0x110000.
    if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return -1;
    out = static_cast<wchar_t>(u);
    return len;
}

inline int32_t wideLength(const wchar_t* text) { return static_cast<int32_t>(std::wcslen(text)); }

inline int32_t narrowLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

}  // namespace

int32_t wideToNarrow(const wchar_t* text, int32_t length, char* destination, int32_t size, bool* complete) {
    if (complete) *complete = true;
    if (!text) return 0;
    const int32_t chars = wideLength(text);
    // The text must be zero-terminated even when a length is given; a length beyond the terminator
    // changes nothing, a shorter one gives 0.
    if (length != -1 && length < chars) return 0;

    // 64 bits wide because up to four bytes per character can exceed the 32-bit result.
    int64_t bytes = 0;
    bool convertible = true;
    for (int32_t i = 0; i < chars; ++i) {
        const int n = encodedLength(text[i]);
        if (n == 0) {
            convertible = false;
            break;
        }
        bytes += n;
    }
    int32_t n;
    if (convertible && bytes <= INT32_MAX) {
        n = static_cast<int32_t>(bytes);
    } else {
        // One byte per character will be produced.
        n = chars;
        convertible = false;
        if (complete) *complete = false;
    }
    if (!destination) return n;
    if (n >= size) return 0;

    if (convertible) {
        char* out = destination;
        for (int32_t i = 0; i < chars; ++i) out = encode(text[i], out);
        *out = '\0';
        return n;
    }
    // Character by character: only characters of one byte survive (the flag is already false).
    const int32_t count = n < size - 1 ? n : size - 1;
    for (int32_t i = 0; i < count; ++i) {
        destination[i] = encodedLength(text[i]) == 1 ? static_cast<char>(text[i]) : kReplacementNarrow;
    }
    destination[count] = '\0';
    return n;
}

int32_t wideToNarrowMarked(const wchar_t* text, int32_t length, char* destination, int32_t size,
                           bool* complete) {
    if (complete) *complete = false;
    if (!text) return 0;
    // This path returns before the destination is touched, so no terminator is written for empty
    // text.
    if (length == 0 || (length == -1 && text[0] == 0)) {
        if (complete) *complete = true;
        return 0;
    }
    return wideToNarrow(text, length, destination, size, complete);
}

int32_t narrowToWideFallback(const char* text, wchar_t* destination, int32_t size, int32_t maximum) {
    if (!text || (destination && size <= 0)) return 0;
    // Leaves the last element for the terminator; a negative maximum means no limit only when
    // there is no destination.
    if (destination && (maximum < 0 || maximum >= size)) maximum = size - 1;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int32_t produced = 0;
    for (int32_t step = 0; maximum < 0 || step < maximum; ++step) {
        wchar_t c;
        const int n = decode(s, c);
        if (n == 0) {
            if (destination) destination[produced] = 0;
            break;
        }
        if (n < 0) {
            c = kReplacementWide;
            s += 1;
        } else {
            s += n;
        }
        if (destination) destination[produced] = c;
        ++produced;
    }
    if (destination) {
        // Zeros everything from the end of the text through index maximum, which is also what
        // terminates text cut off by the limit. Two characters with maximum 3 leave zeros at 2 and
        // 3.
        for (int32_t i = produced; i <= maximum; ++i) destination[i] = 0;
    }
    return produced;
}

int32_t narrowToWide(const char* text, int32_t length, wchar_t* destination, int32_t size, bool* complete) {
    if (complete) *complete = true;
    if (!text) return 0;
    if (length != -1 && length < narrowLength(text)) return 0;

    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int32_t n = 0;
    bool valid = true;
    for (;;) {
        wchar_t c;
        const int len = decode(s, c);
        if (len == 0) break;
        if (len < 0) {
            valid = false;
            break;
        }
        s += len;
        ++n;
    }
    if (!valid) {
        // length counts bytes but serves as a character limit here; it cuts nothing off, since
        // each character takes at least one byte.
        n = narrowToWideFallback(text, nullptr, 0, length);
        if (complete) *complete = false;
    }
    if (!destination) return n;
    if (n >= size) return 0;

    if (valid) {
        s = reinterpret_cast<const unsigned char*>(text);
        // decode() cannot return -1 here, because the first pass accepted these same n characters.
        for (int32_t i = 0; i < n; ++i) s += decode(s, destination[i]);
        destination[n] = 0;
        return n;
    }
    narrowToWideFallback(text, destination, size, n);  // the flag is already false
    return n;
}

int32_t narrowToWideMarked(const char* text, int32_t length, wchar_t* destination, int32_t size,
                           bool keepMark, bool* complete) {
    if (complete) *complete = false;
    if (!text) return 0;
    if (length == 0 || (length == -1 && text[0] == 0)) {
        if (complete) *complete = true;
        return 0;
    }
    int32_t skip = 0;
    // The bytes are compared in order, so a text shorter than the mark stops the test at its
    // terminator.
    if (!keepMark && (length > 2 || length == -1) && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        skip = 3;
    }
    return narrowToWide(text + skip, length == -1 ? -1 : length - skip, destination, size, complete);
}

}  // namespace vnString
