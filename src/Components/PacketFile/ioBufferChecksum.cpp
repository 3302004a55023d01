#include "PacketFile/ioBufferChecksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The sum reads words eight bytes at a time, low byte first.
static_assert(std::endian::native == std::endian::little);

namespace {

void putBigEndian32(unsigned char* out, std::uint32_t v) {
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
}

std::uint32_t getBigEndian32(const unsigned char* in) {
    return (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16) | (std::uint32_t(in[2]) << 8) | in[3];
}

}  // namespace

ioBufferChecksum::ioBufferChecksum(bool isInput) : ioBuffer(isInput, kCapacity) {}

std::uint16_t ioBufferChecksum::addToSum(std::uint16_t sum, const unsigned char* bytes, std::int32_t size) {
    // Folding the carries back in at any time gives the same 16-bit result as
    // folding once at the end: 0 when nothing but zeros was added, otherwise
    // the total taken mod 0xFFFF into the range 1 to 0xFFFF. So the words are
    // summed exactly, eight bytes at a time in two 32-bit lanes each.
    std::uint64_t total = sum;
    std::int32_t i = 0;
    constexpr std::uint64_t kLow = 0x0000FFFF0000FFFFull;
    while (size - i >= 8) {
        // Each lane takes at most 2 × 0xFFFF per step: 16384 steps cannot overflow it.
        std::int32_t end = i + std::min<std::int32_t>((size - i) & ~7, 8 * 16384);
        std::uint64_t lanes = 0;
        for (; i < end; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, bytes + i, 8);
            lanes += (x & kLow) + ((x >> 16) & kLow);
        }
        total += (lanes & 0xFFFFFFFFu) + (lanes >> 32);
    }
    for (; i + 1 < size; i += 2) total += std::uint32_t(bytes[i]) | (std::uint32_t(bytes[i + 1]) << 8);
    if (i < size) total += bytes[i];
    if (total == 0) return 0;
    return static_cast<std::uint16_t>((total - 1) % 0xFFFF + 1);
}

void ioBufferChecksum::finish() {
    if (!mIsInput) flushChain();
}

void ioBufferChecksum::close() {
    if (mNext) mNext->close();
}

void ioBufferChecksum::writeRaw(const unsigned char* memory, std::int32_t size) {
    if (!mNext) {
        mStatus = ioBufferIOError;
        return;
    }
    mSum = addToSum(mSum, memory, size);
    unsigned char header[10];
    putBigEndian32(header, static_cast<std::uint32_t>(size));
    putBigEndian32(header + 4, ~static_cast<std::uint32_t>(size));
    header[8] = static_cast<unsigned char>(mSum);
    header[9] = static_cast<unsigned char>(mSum >> 8);
    mNext->write(header, sizeof header);
    mNext->write(memory, size);
    takeStatusFromNext(true);
}

void ioBufferChecksum::failFrame() {
    mStatus = ioBufferChecksumError;
    if (mNext->status() != ioBufferGood && mNext->status() != ioBufferEndOfFile) takeStatusFromNext(true);
}

std::int32_t ioBufferChecksum::readHeld(std::int32_t length) {
    constexpr std::int32_t kStep = 1 << 16;
    mHeldCount = 0;
    mHeldPosition = 0;
    while (mHeldCount < length) {
        std::int32_t want = std::min(kStep, length - mHeldCount);
        if (static_cast<std::int32_t>(mHeld.size()) < mHeldCount + want) mHeld.resize(mHeldCount + want);
        std::int32_t got = mNext->read(mHeld.data() + mHeldCount, want);
        mHeldCount += got;
        if (got < want) break;
    }
    return mHeldCount;
}

std::int32_t ioBufferChecksum::readRaw(unsigned char* memory, std::int32_t size) {
    if (!mNext) {
        mStatus = ioBufferIOError;
        return 0;
    }
    for (;;) {
        if (mHeldPosition < mHeldCount) {
            std::int32_t n = std::min(size, mHeldCount - mHeldPosition);
            std::memcpy(memory, mHeld.data() + mHeldPosition, n);
            mHeldPosition += n;
            return n;
        }
        unsigned char header[10];
        std::int32_t got = mNext->read(header, sizeof header);
        if (got < static_cast<std::int32_t>(sizeof header)) {
            // Nothing at a frame boundary is the normal end; part of a
            // header is a truncated file.
            if (got > 0)
                failFrame();
            else
                takeStatusFromNext(true);
            if (mStatus == ioBufferGood) mStatus = ioBufferIOError;
            return 0;
        }
        std::uint32_t length = getBigEndian32(header);
        std::uint32_t inverted = getBigEndian32(header + 4);
        std::uint16_t expected = static_cast<std::uint16_t>(header[8] | (header[9] << 8));
        if (inverted != ~length || length < 1 || length > static_cast<std::uint32_t>(kMaxFrame)) {
            mStatus = ioBufferChecksumError;
            return 0;
        }
        std::int32_t frame = static_cast<std::int32_t>(length);
        if (frame <= size) {
            std::int32_t received = mNext->read(memory, frame);
            mSum = addToSum(mSum, memory, received);
            // A header promises its data: an end of file inside it is damage.
            if (received < frame || mSum != expected) failFrame();
            return received;
        }
        std::int32_t received = readHeld(frame);
        mSum = addToSum(mSum, mHeld.data(), received);
        if (received < frame || mSum != expected) {
            mHeldCount = 0;
            failFrame();
            return 0;
        }
    }
}
