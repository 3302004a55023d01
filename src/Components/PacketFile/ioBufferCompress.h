#pragma once

// LZW compression in the manner of the Unix compress program (block mode,
// codes of 9 to 16 bits, adaptive reset) but self-delimiting: code 257 ends
// the stream, table entries start at 258 and the last group of codes is
// written whole, so plain data may follow in the same file. Not readable by
// standard tools, and this reader does not read standard files.

#include <memory>
#include <vector>

#include "PacketFile/ioBuffer.h"

class ioBufferCompress : public ioBuffer {
public:
    static constexpr std::int32_t kCapacity = 4096;
    static constexpr std::int32_t kHashSize = 69001;
    static constexpr std::int32_t kClear = 256;
    static constexpr std::int32_t kEnd = 257;
    static constexpr std::int32_t kFirst = 258;
    static constexpr std::int32_t kMaxMaxCode = 65536;
    // Input: decoded bytes are kept in a window, so that a code's string is
    // copied from where it was last written instead of walked off the
    // tables. The window grows to kWindowSize and then keeps at least
    // kWindowKeep recent bytes; a string seen earlier than that is rebuilt
    // from the tables.
    static constexpr std::int32_t kFirstWindowSize = 128 << 10;
    static constexpr std::int32_t kWindowSize = 4 << 20;
    static constexpr std::int32_t kWindowKeep = 1 << 20;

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
    void forgetStrings();
    void growDictionary();
    // The slot the compress hash table gives a key that it does not hold.
    std::int32_t slotFor(std::uint32_t key) const;
    bool startReading();
    // Input: adjusts the width and reads the next group of codes for the
    // given next free entry: 1 when read, -1 at the end of the bytes below,
    // 0 when that needs a transfer from below and mayTransfer is false.
    int nextGroup(std::int32_t freeEntry, bool mayTransfer);
    std::int32_t getCode();
    // Decodes codes into the window until it holds wanted bytes not yet
    // handed out, or the codes end; false on corrupt input.
    bool decodeSome(std::int64_t wanted);
    // Reads codes ahead, so that the strings are copied in a loop of their
    // own: up to a clear or the end code (kept as mStop), the end of the
    // bytes below, or, once some are read, a group that needs a transfer
    // from below (so that the layer below is read no earlier than needed).
    void readCodesAhead();
    // Part of that: whole groups read where the buffer below holds them;
    // returns the count of codes read ahead.
    std::int32_t readGroupsInPlace(std::int32_t count);
    // Copies the strings of the codes read ahead until stopAt; false on
    // corrupt input.
    bool expandCodes(std::int64_t stopAt);
    // Makes room for one more string at the end of the window; false when
    // no memory is left.
    bool makeRoom();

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
    std::int64_t mOldPosition = 0;  // where the previous string was written
    std::int32_t mOldLength = 0;
    std::int32_t mBitOffset = 0;
    std::int32_t mGroupBits = 0;
    std::int64_t mInCount = 0;   // wide: counts every input byte of the stream
    std::int64_t mOutCount = 0;  // code bytes, header not counted
    std::int32_t mClearCount = 0;
    // Output. The strings known are looked up in a sparse table of their own
    // (key and code in one word); the compress hash table of kHashSize slots
    // decides which strings are known, and only which of its slots are taken
    // and where the string of the key 0 sits are needed to replay it exactly.
    // Both grow with the strings known, so that short streams stay cheap.
    std::vector<std::uint64_t> mDictionary;
    std::int32_t mDictionaryBits = 0;
    std::int32_t mDictionaryCount = 0;
    // For each code: the two children last found or made (byte + 256 above
    // the code), and where four more bytes led the last time (those bytes,
    // and the code reached plus one). Strings are never forgotten before a
    // clear, so a path found once stays.
    struct alignas(16) Follow {
        std::uint32_t child[2];
        std::uint32_t fourBytes;
        std::uint32_t fourCode;
    };
    std::vector<Follow> mFollow;
    // The codes of the strings of two bytes, by their bytes; 0 when unknown.
    std::unique_ptr<std::uint16_t[]> mPairs;
    std::unique_ptr<std::uint64_t[]> mTaken;  // one bit per hash slot
    std::int32_t mZeroSlot = -1;              // slot of the key 0, -1 when absent
    std::int32_t mZeroCode = -1;
    // Input tables grow with the codes a stream defines, so that short
    // streams stay cheap to open.
    std::vector<std::uint16_t> mPrefixTable;
    std::vector<unsigned char> mSuffixTable;
    // Input: for each code, where its string was last written (above) and
    // its length (the low kLengthBits), in one word. The window starts with
    // the 256 bytes, so that byte codes are strings like the others.
    static constexpr int kLengthBits = 17;
    std::vector<std::uint64_t> mCodeString;
    struct FreeDeleter {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, FreeDeleter> mWindow;
    std::int32_t mWindowSize = 0;
    std::int64_t mWindowBase = 0;  // stream position of the window's first byte
    std::int64_t mWritten = 0;     // stream position of the next decoded byte
    std::int64_t mDelivered = 0;   // stream position of the next byte to hand out
    // Input: codes read ahead, and what stopped reading them.
    static constexpr std::int32_t kCodesAhead = 4096;
    // The table entry of the code this far ahead is fetched early; the array
    // has as many codes of room behind it.
    static constexpr std::int32_t kPrefetchAhead = 24;
    static constexpr std::int32_t kStopNone = 0;
    static constexpr std::int32_t kStopNoBytes = -1;
    static constexpr std::int32_t kStopCorrupt = -2;
    std::unique_ptr<std::uint16_t[]> mCodes;
    std::int32_t mCodeAt = 0;
    std::int32_t mCodeCount = 0;
    std::int32_t mStop = kStopNone;
    std::int32_t mAheadFree = 0;  // the next free entry after the codes read ahead
    // One group is bits bytes; the slack lets a code be read four bytes at a time.
    unsigned char mGroup[24] = {};
};
