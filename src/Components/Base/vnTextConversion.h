// Conversion between narrow (UTF-8) and wide (32-bit) text.
//
// Narrow text inside the system is UTF-8 whatever the process locale is, so these functions encode
// and decode UTF-8 themselves instead of going through the C library's multibyte conversions.
// Nothing fails outright: characters that do not convert become "?" and the optional completeness
// flag reports the loss.
#pragma once

#include <cstdint>

namespace vnString {

// Conversion modes of the narrow form of wide text.
enum : int32_t {
    kConvertPlain = 0,  // plain conversion both ways
    kConvertMarked = 1  // a leading UTF-8 byte-order mark (EF BB BF) is skipped when narrow text is read
};

// Bytes (without terminator) that the wide text converts to; 0 when it does not fit the destination.
// length is the character count or -1 for zero-terminated text; conversion stops at the first zero.
int32_t wideToNarrow(const wchar_t* text, int32_t length, char* destination, int32_t size,
                     bool* complete = nullptr);
// The same, but a null text reports incomplete and an empty text reports complete.
int32_t wideToNarrowMarked(const wchar_t* text, int32_t length, char* destination, int32_t size,
                           bool* complete = nullptr);

// Wide characters (without terminator) that the narrow text converts to; 0 when they do not fit.
int32_t narrowToWide(const char* text, int32_t length, wchar_t* destination, int32_t size,
                     bool* complete = nullptr);
// The same after skipping a leading byte-order mark unless keepMark.
int32_t narrowToWideMarked(const char* text, int32_t length, wchar_t* destination, int32_t size,
                           bool keepMark, bool* complete = nullptr);
// Character-by-character decoding with "?" for every invalid byte; at most maximum characters
// (negative: up to the terminating zero).
int32_t narrowToWideFallback(const char* text, wchar_t* destination, int32_t size, int32_t maximum);

}  // namespace vnString
