#pragma once

// LZW compression in the manner of the Unix compress program (block mode,
// codes of 9 to 16 bits, adaptive reset) but self-delimiting: code 257 ends
// the stream, table entries start at 258 and the last group of codes is
// written whole, so plain data may follow in the same file. Not readable by
// standard tools, and this reader does not read standard files.

#include <memory>

#include "PacketFile/ioBuffer.h"

class ioBufferCompress : public ioBuffer {
public:
    static constexpr std::int32_t kCapacity = 4096;
    static constexpr std::int32_t kHashSize = 69001;
    static constexpr std::int32_t kClear = 256;
    static constexpr std::int32_t kEnd = 257;
    static constexpr std::int32_t kFirst = 258;
    static constexpr std::int32_t kMaxMaxCode = 65536;
    // A decoded string is at most one byte per table entry of its chain plus
    // two, so the stack never overflows.
    static constexpr std::int32_t kStackSize = kMaxMaxCode + 16;

    explicit ioBufferCompress(bool isInput);
    ~ioBufferCompress() override;

    int kind() const override { return 1; }
    // Output: compresses what the buffer holds, writes the pending code and
    // the end code, completes the last group and flushes the chain. Once.
    void finish() override;
    void close() override;
    std::int32_t readRaw(unsigned char* memory, std::int32_t size) override;
    void writeRaw(const unsigned char* memory, std::int32_t size) override;

    // Output: how often the table was reset because the ratio stopped improving.
    std::int32_t clearCount() const { return mClearCount; }

private:
    void start();
    void putCode(std::int32_t code);
    void ratioCheck();
    bool startReading();
    std::int32_t getCode();
    // Decodes code into the stack; false on a code the table cannot hold.
    bool decode(std::int32_t code);

    bool mStarted = false;
    bool mFinished = false;
    std::int32_t mBits = 9;
    std::int32_t mMaxCode = 511;
    std::int32_t mFreeEntry = kFirst;
    std::int32_t mClearFlag = 0;
    std::int32_t mRatio = 0;
    std::int64_t mCheckpoint = 10000;
    std::int32_t mPrefixCode = 0;
    std::int32_t mLastCode = 0;
    std::int32_t mOldCode = -1;
    std::int32_t mFinalChar = 0;
    std::int32_t mStackTop = 0;
    std::int32_t mBitOffset = 0;
    std::int32_t mGroupBits = 0;
    std::int64_t mInCount = 0;   // wide: counts every input byte of the stream
    std::int64_t mOutCount = 0;  // code bytes, header not counted
    std::int32_t mClearCount = 0;
    std::unique_ptr<std::int32_t[]> mHashTable;
    std::unique_ptr<std::uint16_t[]> mCodeTable;
    std::unique_ptr<std::uint16_t[]> mPrefixTable;
    std::unique_ptr<unsigned char[]> mSuffixTable;
    std::unique_ptr<unsigned char[]> mStack;
    // One group is bits bytes; the slack lets a code be read three bytes at a time.
    unsigned char mGroup[24] = {};
};
