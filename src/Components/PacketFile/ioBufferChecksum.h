#pragma once

// Checksum framing: output is cut into frames of at most 4096 data bytes,
// each carrying its length (plain and inverted, big-endian) and the running
// 16-bit ones'-complement sum of all data so far (low byte first); input
// checks all three. Detects truncation and damage; corrects nothing.

#include <vector>

#include "PacketFile/ioBuffer.h"

class ioBufferChecksum : public ioBuffer {
public:
    static constexpr std::int32_t kCapacity = 4096;
    // Our writers never frame more than kCapacity bytes; a frame from a file
    // longer than this is taken as damage rather than allocated.
    static constexpr std::int32_t kMaxFrame = 16 * 1024 * 1024;

    explicit ioBufferChecksum(bool isInput);

    int kind() const override { return 2; }
    void finish() override;
    void close() override;
    std::int32_t readRaw(unsigned char* memory, std::int32_t size) override;
    void writeRaw(const unsigned char* memory, std::int32_t size) override;

    // The running sum continued over size bytes, paired from the first byte.
    static std::uint16_t addToSum(std::uint16_t sum, const unsigned char* bytes, std::int32_t size);

private:
    // Reads a frame's data of length bytes into held, growing it only as
    // bytes arrive; returns the count received.
    std::int32_t readHeld(std::int32_t length);
    // Status 4 unless the layer below has failed, whose status is taken.
    void failFrame();

    std::uint16_t mSum = 0;
    std::vector<unsigned char> mHeld;
    std::int32_t mHeldCount = 0;
    std::int32_t mHeldPosition = 0;
};
