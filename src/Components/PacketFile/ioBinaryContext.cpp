/*
 * Builds each outgoing packet in one growable memory block and takes each incoming one apart from
 * the same kind of block. On the write side beginPacket lays down a header with a zero length, the
 * values follow through put, and endPacket fills in the length and hands the block to the stream.
 * On the read side readPacketHeader loads the payload first, and the typed reads then move a
 * cursor over it. Buffer and context call each other: the buffer writes and reads its nested
 * lengths through the context, so the context must already hold this same buffer. Begin and end
 * calls must pair up, because both sides keep a stack of frames for the open levels.
 */
#include "PacketFile/ioBinaryContext.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "PacketFile/ioBufferedStream.h"
#include "PacketFile/ioPacketType.h"

// Values are copied in machine order, which the form fixes as little-endian.
static_assert(std::endian::native == std::endian::little, "the binary packet form is little-endian");

namespace {

// The lower bound wins when the bounds cross, so a cursor passed as low is not moved backwards by
// a smaller high.
std::int64_t clampTo(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::max(low, std::min(value, high));
}

}  // namespace

ioPacketFileBinaryBuffer::ioPacketFileBinaryBuffer() : mData(kInitialSize) {}

// Zero or negative counts write nothing. Otherwise the bytes land at the cursor, which may lie
// before the end of the data: the end calls use this to overwrite a reserved length in place.
void ioPacketFileBinaryBuffer::put(const void* bytes, std::int32_t n) {
    if (n <= 0) return;
    std::size_t need = static_cast<std::size_t>(mCursor) + static_cast<std::size_t>(n);
    if (need > mData.size()) {
        std::size_t size = mData.size();
        while (size < need) size *= 2;
        // The source may lie in this buffer: keep its offset across the
        // reallocation.
        const auto* source = static_cast<const unsigned char*>(bytes);
        const auto* begin = reinterpret_cast<const unsigned char*>(mData.data());
        // std::less orders unrelated pointers too, which the built-in comparison does not promise.
        std::less<const unsigned char*> before;
        bool inside = !before(source, begin) && before(source, begin + mData.size());
        std::ptrdiff_t offset = inside ? source - begin : 0;
        mData.resize(size);
        if (inside) bytes = reinterpret_cast<const unsigned char*>(mData.data()) + offset;
    }
    std::memcpy(mData.data() + mCursor, bytes, static_cast<std::size_t>(n));
    mCursor += n;
}

void ioPacketFileBinaryBuffer::putInt32At(std::int32_t offset, std::int32_t value) {
    std::memcpy(mData.data() + offset, &value, 4);
}

// The third number is a placeholder for the payload length, which is unknown until endPacket. The
// single frame pushed here is the packet's own level and must exist before beginArray or
// beginSubPacket uses mFrames.back().
void ioPacketFileBinaryBuffer::beginPacket(ioWriteContext&, bool hasReference, ioPacketType* packetType) {
    mCursor = 0;
    std::int32_t record[3] = {packetType ? packetType->index() : -1, hasReference ? 1 : 0, 0};
    put(record, sizeof record);
    mFrames.assign(1, ioSubPacket{});
}

void ioPacketFileBinaryBuffer::endPacket(ioWriteContext&, ioBufferedStreamOutput& stream) {
    mFrames.clear();
    // The length sits at offset 8 and leaves out the 12 header bytes: with the cursor at 32, the
    // payload length is 20.
    putInt32At(8, mCursor - 12);
    if (live) stream.write(mData.data(), mCursor);
}

// A frame remembers one array start, so a second array may open inside the first only within a
// sub-packet, which has its own frame.
void ioPacketFileBinaryBuffer::beginArray(ioWriteContext& context) {
    const char marker = 0x2C;
    put(&marker, 1);
    mFrames.back().arrayStart = mCursor;
    context.writeInt(0);
}

void ioPacketFileBinaryBuffer::endArray(ioWriteContext& context) {
    // The length goes through the context's own writeInt, so a tagged form
    // rewrites its tag in place too.
    std::int32_t end = mCursor;
    mCursor = mFrames.back().arrayStart;
    // The length counts from its own first byte, so it includes the number itself. With the length
    // at 13 and 8 bytes of elements after it, the end is 25 and the stored value 12.
    context.writeInt(end - mCursor);
    mCursor = end;
}

void ioPacketFileBinaryBuffer::beginSubPacket(ioWriteContext& context) {
    const char marker = 0x2E;
    put(&marker, 1);
    // The start is kept in the parent's frame, before the child is pushed; endSubPacket therefore
    // pops first and then finds it at the back.
    mFrames.back().subPacketStart = mCursor;
    context.writeInt(0);
    mFrames.push_back(ioSubPacket{});
}

void ioPacketFileBinaryBuffer::endSubPacket(ioWriteContext& context) {
    // The packet's own frame has to stay, so an unmatched end is ignored.
    if (mFrames.size() < 2) return;
    mFrames.pop_back();
    std::int32_t end = mCursor;
    mCursor = mFrames.back().subPacketStart;
    context.writeInt(end - mCursor);
    mCursor = end;
}

// Returns the has-reference flag, or 0 with a null type when the header is cut short or out of
// range. Without a registry the type is null as well, but the payload is still consumed, which
// leaves the stream at the next packet.
int ioPacketFileBinaryBuffer::readPacketHeader(ioReadContext& context, ioBufferedStreamInput& stream) {
    auto& binary = static_cast<ioReadContextBinary&>(context);
    std::int32_t index = binary.readStreamInt(stream);
    std::int32_t flag = binary.readStreamInt(stream);
    std::int32_t payload = binary.readStreamInt(stream);
    mCursor = 0;
    mPayload = 0;
    mFrames.assign(1, ioSubPacket{});
    type = nullptr;
    if (stream.status() != ioStreamGood) return 0;
    if (index < 0 || payload < 0 || payload > kMaxPayload) return 0;
    type = context.registry() ? context.registry()->typeAt(index) : nullptr;
    // The payload is read as it arrives: a length from the file sizes no
    // allocation beyond the bytes that come.
    constexpr std::int32_t kStep = 1 << 20;
    std::int32_t got = 0;
    while (got < payload) {
        // A payload of 2,500,000 bytes arrives as 1,048,576, 1,048,576 and 402,848. The extra byte
        // in the size checks leaves room for the closing zero.
        std::int32_t want = std::min(kStep, payload - got);
        if (static_cast<std::size_t>(got + want) + 1 > mData.size()) {
            std::size_t size = mData.size();
            while (size < static_cast<std::size_t>(got + want) + 1) size *= 2;
            mData.resize(size);
        }
        std::int32_t n = stream.read(mData.data() + got, want);
        got += n;
        if (n < want) break;
    }
    // After a short read the payload is what arrived, not what the header announced, so later
    // reads stop at real data.
    mPayload = got;
    mData[static_cast<std::size_t>(got)] = 0;  // a terminator for strings at the end
    mFrames.back().limit = got;
    return flag;
}

const unsigned char* ioPacketFileBinaryBuffer::take(std::int32_t n) {
    // Comparing with the remainder avoids overflow in cursor plus n. A failed take moves the
    // cursor to the end, so the following reads find nothing instead of misaligned values.
    if (n < 0 || n > mPayload - mCursor) {
        mCursor = mPayload;
        return nullptr;
    }
    const unsigned char* at = mData.data() + mCursor;
    mCursor += n;
    return at;
}

const char* ioPacketFileBinaryBuffer::takeString() {
    if (mCursor >= mPayload) return nullptr;
    const unsigned char* start = mData.data() + mCursor;
    // The search stops at the payload's end, so the zero stored behind the payload does not count
    // as a terminator.
    const void* end = std::memchr(start, 0, static_cast<std::size_t>(mPayload - mCursor));
    if (!end) {
        mCursor = mPayload;
        return nullptr;
    }
    mCursor += static_cast<std::int32_t>(static_cast<const unsigned char*>(end) - start) + 1;
    return reinterpret_cast<const char*>(start);
}

void ioPacketFileBinaryBuffer::readEndPacket(ioReadContext&) { mFrames.clear(); }

void ioPacketFileBinaryBuffer::readBeginArray(ioReadContext& context) {
    if (mFrames.empty()) return;
    ioSubPacket& frame = mFrames.back();
    // Nothing is left at this level, so the array reads as empty and no marker is expected.
    if (mCursor >= frame.limit) {
        mCursor = frame.limit;
        frame.more = false;
        return;
    }
    ++mCursor;  // the marker
    std::int64_t start = mCursor;
    // The sum is made in 64 bits. With a limit of 40, a start of 13 and a length of 100, the end
    // becomes 40; a negative length gives the cursor, hence an empty array.
    std::int64_t length = context.readInt();
    // A damaged length never reaches past the enclosing level.
    frame.arrayEnd = static_cast<std::int32_t>(clampTo(start + length, mCursor, frame.limit));
    frame.more = mCursor < frame.arrayEnd;
}

// Tells whether the array began with any content. The flag does not follow the cursor;
// readEndArray or the next readBeginArray changes it.
bool ioPacketFileBinaryBuffer::arrayHasData() { return !mFrames.empty() && mFrames.back().more; }

void ioPacketFileBinaryBuffer::readEndArray(ioReadContext&) {
    if (mFrames.empty()) return;
    ioSubPacket& frame = mFrames.back();
    // Elements left unread are skipped, and a cursor already past the end is not pulled back.
    if (frame.more) mCursor = std::max(mCursor, frame.arrayEnd);
    frame.more = false;
}

void ioPacketFileBinaryBuffer::readBeginSubPacket(ioReadContext& context) {
    std::int32_t parentLimit = mFrames.empty() ? mPayload : mFrames.back().limit;
    // The frame is pushed even when no data is left, so that readEndSubPacket has one to pop. The
    // parent's limit is copied beforehand because push_back may move the frames.
    mFrames.push_back(ioSubPacket{});
    if (mCursor >= parentLimit) {
        mCursor = parentLimit;
        mFrames.back().limit = parentLimit;
        return;
    }
    ++mCursor;  // the marker
    std::int64_t start = mCursor;
    std::int64_t length = context.readInt();
    mFrames.back().limit = static_cast<std::int32_t>(clampTo(start + length, mCursor, parentLimit));
}

void ioPacketFileBinaryBuffer::readEndSubPacket(ioReadContext&) {
    if (mFrames.size() < 2) return;
    // Jumping to the limit skips fields that the caller did not read.
    mCursor = std::max(mCursor, mFrames.back().limit);
    mFrames.pop_back();
}

// --- writer ------------------------------------------------------------------

ioWriteContextBinary::ioWriteContextBinary(ioBufferedStreamOutput* stream, ioPacketRegistry* registry)
    : ioWriteContext(stream, registry) {}

void ioWriteContextBinary::writeBool(bool value) { put(static_cast<unsigned char>(value ? 1 : 0)); }

void ioWriteContextBinary::writeCString(const char* value) {
    if (!mBuffer) return;
    // A null string is written as an empty one, a single zero byte, and so reads back as "" rather
    // than null.
    if (!value) value = "";
    mBuffer->put(value, static_cast<std::int32_t>(std::strlen(value)) + 1);
}

void ioWriteContextBinary::writeBoolArray(const bool* values, int n) {
    if (!values) return;
    // Going through writeBool keeps each element at one byte, whatever the size of bool.
    for (int i = 0; i < n; ++i) writeBool(values[i]);
}

// --- reader ------------------------------------------------------------------

ioReadContextBinary::ioReadContextBinary(ioBufferedStreamInput* stream, ioPacketRegistry* registry,
                                         std::int32_t form, bool swapped)
    : ioReadContext(stream, registry, form), mSwapped(swapped) {}

// Bypasses the packet buffer, which is not loaded yet when the header is read. The bytes 00 00 01
// 02 give 258 when swapped. A stream failure is not reported here; the caller checks the stream's
// status.
int ioReadContextBinary::readStreamInt(ioBufferedStreamInput& stream) {
    std::uint32_t b[4];
    for (auto& x : b) x = static_cast<std::uint32_t>(stream.getChar());
    std::uint32_t v = mSwapped ? (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]
                               : b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24);
    return static_cast<int>(v);
}

const unsigned char* ioReadContextBinary::takeBytes(std::int32_t n) {
    // Once the context has failed, later reads get null without touching the cursor.
    if (!mBuffer || failed()) return nullptr;
    const unsigned char* bytes = mBuffer->take(n);
    if (!bytes) failData();
    return bytes;
}

void ioReadContextBinary::copyElement(void* to, const unsigned char* from, std::size_t size) const {
    if (!mSwapped || size == 1) {
        std::memcpy(to, from, size);
        return;
    }
    unsigned char* out = static_cast<unsigned char*>(to);
    for (std::size_t i = 0; i < size; ++i) out[i] = from[size - 1 - i];
}

// Gives an empty string on failure, not null. Otherwise the pointer leads into the buffer, so the
// text must be copied before the next packet is loaded.
const char* ioReadContextBinary::readCString() {
    if (!mBuffer || failed()) return "";
    const char* text = mBuffer->takeString();
    if (!text) {
        failData();
        return "";
    }
    return text;
}

void ioReadContextBinary::readBoolArray(bool* values, int n) {
    if (!values) return;
    for (int i = 0; i < n; ++i) values[i] = readBool();
}
