/*
 * Builds a packet as text in memory before endPacket sends it to the stream, and loads a packet
 * whole before its values are parsed. A writer formats values between beginPacket and endPacket; a
 * reader parses them between readPacketHeader and readEndPacket. Plain values carry neither name
 * nor type, so they must be read in the order they were written. The read steps clamp the cursor
 * to mLast + 1, where a terminating zero stands, so parsing at the end finds an empty string.
 */
#include "PacketFile/ioAsciiContext.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketType.h"

ioPacketFileAsciiBuffer::ioPacketFileAsciiBuffer() : mText(kInitialSize) {}

// Doubles the buffer until the text and one spare byte fit: with the cursor at 49990 and n = 20,
// need is 50011 and 50000 becomes 100000.
void ioPacketFileAsciiBuffer::append(const char* text, std::int32_t n) {
    if (n <= 0) return;
    std::size_t need = static_cast<std::size_t>(mCursor) + static_cast<std::size_t>(n) + 1;
    if (need > mText.size()) {
        std::size_t size = mText.size();
        while (size < need) size *= 2;
        // The source may lie in this buffer (a packet re-appending its own
        // text): keep its offset across the reallocation.
        const char* begin = mText.data();
        // The built-in < has no specified result for pointers into different arrays; std::less
        // gives a total order, and text may point anywhere.
        std::less<const char*> before;
        bool inside = !before(text, begin) && before(text, begin + mText.size());
        std::ptrdiff_t offset = inside ? text - begin : 0;
        mText.resize(size);
        if (inside) text = mText.data() + offset;
    }
    // memcpy needs separate ranges, so a source inside this buffer must end at or before the
    // cursor.
    std::memcpy(mText.data() + mCursor, text, static_cast<std::size_t>(n));
    mCursor += n;
}

// Type index 3 with a reference gives "{ 3 1 ". A null type is written as -1, which
// readPacketHeader turns back into a null type.
void ioPacketFileAsciiBuffer::beginPacket(ioWriteContext&, bool hasReference, ioPacketType* packetType) {
    mCursor = 0;
    char start[32];
    int n = std::snprintf(start, sizeof start, "{ %d %d ", packetType ? packetType->index() : -1,
                          hasReference ? 1 : 0);
    append(start, n);
}

void ioPacketFileAsciiBuffer::endPacket(ioWriteContext&, ioBufferedStreamOutput& stream) {
    append("}\n", 2);
    // A buffer that is not live keeps its finished text but sends nothing.
    if (live) stream.write(mText.data(), mCursor);
}

// Returns the reference flag, or 0 with a null type when no whole packet could be read. "{ 3 1 42
// }" is held as " 3 1 42 }": index 3, flag 1, the cursor at 5 on the 4, mLast at 8.
int ioPacketFileAsciiBuffer::readPacketHeader(ioReadContext& context, ioBufferedStreamInput& stream) {
    mCursor = 0;
    mLast = -1;
    mMore = false;
    mText[0] = 0;
    type = nullptr;
    // Drops what stands between packets, such as the newline endPacket writes after the brace.
    while (stream.status() == ioStreamGood && stream.getChar() != '{') {}
    std::int64_t n = 0;
    bool escaped = false;
    while (stream.status() == ioStreamGood) {
        int c = stream.getChar();
        if (stream.status() != ioStreamGood) break;
        // Room for this character and the terminating zero.
        if (static_cast<std::size_t>(n) + 2 > mText.size()) {
            if (n >= kMaxText) {
                context.failData();
                return 0;
            }
            mText.resize(mText.size() * 2);
        }
        mText[static_cast<std::size_t>(n++)] = static_cast<char>(c);
        // A character after a backslash is data, so an escaped brace does not end the packet.
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '}') {
            break;
        }
    }
    mText[static_cast<std::size_t>(n)] = 0;
    mLast = static_cast<std::int32_t>(n) - 1;
    if (stream.status() != ioStreamGood) return 0;
    const char* p = mText.data();
    char* end = nullptr;
    long index = std::strtol(p, &end, 10);
    p = std::strchr(end, ' ');
    p = p ? p + 1 : end;
    long flag = std::strtol(p, &end, 10);
    p = std::strchr(end, ' ');
    mCursor = static_cast<std::int32_t>((p ? p + 1 : end) - mText.data());
    if (mCursor > mLast + 1) mCursor = mLast + 1;
    if (index >= 0 && index <= INT_MAX && context.registry())
        type = context.registry()->typeAt(static_cast<int>(index));
    // A flag outside the int range must not be cut by the cast to 0 or 1, the values beginPacket
    // writes, so it becomes 2.
    return flag < INT_MIN || flag > INT_MAX ? 2 : static_cast<int>(flag);
}

void ioPacketFileAsciiBuffer::skipValue() {
    while (mCursor <= mLast && mText[static_cast<std::size_t>(mCursor)] != ' ') ++mCursor;
    if (mCursor <= mLast) ++mCursor;
}

// Skips no blank afterwards, since putChar writes none. The cast keeps high bytes positive: 0xE9
// gives 233, not -23.
int ioPacketFileAsciiBuffer::nextChar() {
    if (mCursor > mLast) return 0;
    char c = mText[static_cast<std::size_t>(mCursor++)];
    if (c == '\\' && mCursor <= mLast) c = mText[static_cast<std::size_t>(mCursor++)];
    return static_cast<unsigned char>(c);
}

bool ioPacketFileAsciiBuffer::nextString(std::string& out) {
    out.clear();
    while (mCursor <= mLast && mText[static_cast<std::size_t>(mCursor)] != '"') ++mCursor;
    if (mCursor > mLast) return false;
    std::int32_t i = mCursor + 1;
    while (i <= mLast) {
        char c = mText[static_cast<std::size_t>(i)];
        if (c == '"') break;
        if (c == '\\' && i + 1 <= mLast) c = mText[static_cast<std::size_t>(++i)];
        out += c;
        ++i;
    }
    // The last character is the packet's own brace, so a closing quote must lie before mLast. On
    // failure out may hold part of the text.
    if (i >= mLast) {
        mCursor = mLast + 1;
        return false;
    }
    mCursor = i + 1;
    if (mCursor <= mLast && mText[static_cast<std::size_t>(mCursor)] == ' ') ++mCursor;
    return true;
}

// Without the marker the cursor stays and the array counts as empty. "\n  [ 5 ] " sets mMore, "\n
// [ ] " does not.
void ioPacketFileAsciiBuffer::readBeginArray(ioReadContext&) {
    mMore = false;
    if (mCursor > mLast) {
        mCursor = mLast + 1;
        return;
    }
    if (mLast - mCursor + 1 >= 5 && std::memcmp(at(), "\n  [ ", 5) == 0) {
        mCursor += 5;
        mMore = mCursor <= mLast && mText[static_cast<std::size_t>(mCursor)] != ']';
    }
}

// Skips elements left unread and the closing bracket: from "8 9 ] 4 " the cursor ends on the 4.
// Brackets inside a sub-packet, tracked by nested, do not end this array.
void ioPacketFileAsciiBuffer::readEndArray(ioReadContext&) {
    int nested = 0;
    while (mCursor <= mLast) {
        char c = mText[static_cast<std::size_t>(mCursor)];
        if (nested == 0) {
            if (c == '\\') {
                mCursor += 2;
            } else if (c == ']') {
                mCursor += 2;
                break;
            } else if (c == '<') {
                nested = 1;
                ++mCursor;
            } else if (c == '>') {
                // This marker closes the sub-packet around the array, so it is left for
                // readEndSubPacket.
                break;
            } else {
                ++mCursor;
            }
        } else {
            if (c == ']' || c == '\\') {
                mCursor += 2;
                continue;
            }
            if (c == '<') ++nested;
            if (c == '>') --nested;
            ++mCursor;
        }
    }
    if (mCursor > mLast + 1) mCursor = mLast + 1;
    mMore = false;
}

void ioPacketFileAsciiBuffer::readBeginSubPacket(ioReadContext&) {
    mCursor += 5;
    if (mCursor > mLast + 1) mCursor = mLast + 1;
}

// Skips unread members, so a reader that stops early still ends up behind the sub-packet. From "7
// < 1 > 9 > 4 " the first > only lowers subPackets to 0; the second ends the scan with the cursor
// on the 4.
void ioPacketFileAsciiBuffer::readEndSubPacket(ioReadContext&) {
    int subPackets = 0, groups = 0;
    while (mCursor <= mLast) {
        char c = mText[static_cast<std::size_t>(mCursor)];
        if (c == '\\') {
            mCursor += 2;
            continue;
        }
        if (c == '<') ++subPackets;
        if (c == '[') ++groups;
        // A bracket with no counted partner closes an array already open at the cursor, so the
        // count stays at 0.
        if (c == ']' && groups > 0) --groups;
        if (c == '>') {
            if (subPackets > 0) {
                --subPackets;
            } else if (groups == 0) {
                mCursor += 2;
                break;
            }
        }
        ++mCursor;
    }
    if (mCursor > mLast + 1) mCursor = mLast + 1;
}

// --- writer ------------------------------------------------------------------

ioWriteContextAscii::ioWriteContextAscii(ioBufferedStreamOutput* stream, ioPacketRegistry* registry)
    : ioWriteContext(stream, registry) {}

// Output beyond 63 characters would be cut. The longest number, from %.17g, takes 24 and a blank,
// as in -1.7976931348623157e+308.
void ioWriteContextAscii::format(const char* format, ...) {
    if (!mBuffer) return;
    char text[64];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) mBuffer->append(text, std::min(n, static_cast<int>(sizeof text) - 1));
}

// Null is written as "" and so reads back as an empty string, not as null.
void ioWriteContextAscii::writeCString(const char* value) {
    if (!mBuffer) return;
    mBuffer->append('"');
    for (const char* p = value ? value : ""; *p; ++p) putChar(*p);
    mBuffer->append("\" ", 2);
}

// Escaping lets the read side look for markers without tracking quotes: a]b is stored as a\]b.
void ioWriteContextAscii::putChar(char c) {
    if (!mBuffer) return;
    switch (c) {
        case '{':
        case '}':
        case '[':
        case ']':
        case '\\':
        case '<':
        case '>':
        case '"':
            mBuffer->append('\\');
            break;
        default:
            break;
    }
    mBuffer->append(c);
}

// --- reader ------------------------------------------------------------------

ioReadContextAscii::ioReadContextAscii(ioBufferedStreamInput* stream, ioPacketRegistry* registry,
                                       std::int32_t form)
    : ioReadContext(stream, registry, form) {}

long long ioReadContextAscii::readLong() {
    if (!mBuffer || failed()) return 0;
    long long v = std::strtoll(mBuffer->at(), nullptr, 10);
    mBuffer->skipValue();
    return v;
}

// Clamps instead of wrapping: 3000000000 reads as 2147483647.
int ioReadContextAscii::readInt() {
    long long v = readLong();
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

// Not clamped, unlike readInt: the cast keeps the low bits, so -1 reads as 4294967295.
unsigned int ioReadContextAscii::readUInt() {
    if (!mBuffer || failed()) return 0;
    unsigned long v = std::strtoul(mBuffer->at(), nullptr, 10);
    mBuffer->skipValue();
    return static_cast<unsigned int>(v);
}

long long ioReadContextAscii::readInt64() { return readLong(); }

// Does not use readLong, because strtoll stops at 9223372036854775807 and the upper half of the
// range would be lost.
unsigned long long ioReadContextAscii::readUInt64() {
    if (!mBuffer || failed()) return 0;
    unsigned long long v = std::strtoull(mBuffer->at(), nullptr, 10);
    mBuffer->skipValue();
    return v;
}

double ioReadContextAscii::parseDouble() {
    if (!mBuffer || failed()) return 0;
    double v = std::strtod(mBuffer->at(), nullptr);
    mBuffer->skipValue();
    return v;
}

// Null means no buffer, a failed read, or no closed string in the rest of the packet.
const char* ioReadContextAscii::readCString() {
    if (!mBuffer || failed()) return nullptr;
    return mBuffer->nextString(mString) ? mString.c_str() : nullptr;
}

int ioReadContextAscii::getChar() {
    if (!mBuffer || failed()) return 0;
    return mBuffer->nextChar();
}
