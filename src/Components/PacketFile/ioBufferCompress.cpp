#include "PacketFile/ioBufferCompress.h"

#include <algorithm>
#include <cstring>

namespace {
const unsigned char kMagic[3] = {0x1F, 0x9D, 0x90};
}

ioBufferCompress::ioBufferCompress(bool isInput) : ioBuffer(isInput, kCapacity) {}

ioBufferCompress::~ioBufferCompress() = default;

void ioBufferCompress::close() {
    if (!mIsInput) finish();
    if (mNext) mNext->close();
}

// --- output ----------------------------------------------------------------

void ioBufferCompress::start() {
    mHashTable.reset(new std::int32_t[kHashSize]);
    mCodeTable.reset(new std::uint16_t[kHashSize]);
    std::fill_n(mHashTable.get(), kHashSize, -1);
    mStarted = true;
    if (mNext) mNext->write(kMagic, 3);
}

void ioBufferCompress::putCode(std::int32_t code) {
    if (code >= 0) {
        // Codes go in least significant bit first; the group starts zeroed,
        // so unused bits are zero and the output is reproducible.
        std::int32_t byte = mBitOffset >> 3;
        std::uint32_t shifted = static_cast<std::uint32_t>(code) << (mBitOffset & 7);
        mGroup[byte] |= static_cast<unsigned char>(shifted);
        mGroup[byte + 1] |= static_cast<unsigned char>(shifted >> 8);
        mGroup[byte + 2] |= static_cast<unsigned char>(shifted >> 16);
        mBitOffset += mBits;
        if (mBitOffset == mBits * 8) {
            mNext->write(mGroup, mBits);
            std::memset(mGroup, 0, sizeof mGroup);
            mOutCount += mBits;
            mBitOffset = 0;
        }
        if (mFreeEntry > mMaxCode || mClearFlag) {
            if (mBitOffset > 0) {
                mNext->write(mGroup, mBits);
                std::memset(mGroup, 0, sizeof mGroup);
                mOutCount += mBits;
                mBitOffset = 0;
            }
            if (mClearFlag) {
                mClearFlag = 0;
                mBits = 9;
                mMaxCode = 511;
            } else {
                ++mBits;
                mMaxCode = mBits == 16 ? kMaxMaxCode : (1 << mBits) - 1;
            }
        }
    } else if (mBitOffset > 0) {
        mNext->write(mGroup, mBits);
        std::memset(mGroup, 0, sizeof mGroup);
        mOutCount += mBits;
        mBitOffset = 0;
    }
}

void ioBufferCompress::ratioCheck() {
    mCheckpoint = mInCount + 10000;
    std::int64_t r;
    if (mInCount < (1 << 23))
        r = mOutCount > 0 ? (mInCount * 256) / mOutCount : INT32_MAX;
    else
        r = mOutCount / 256 == 0 ? INT32_MAX : mInCount / (mOutCount / 256);
    r = std::min<std::int64_t>(r, INT32_MAX);
    if (r > mRatio) {
        mRatio = static_cast<std::int32_t>(r);
        return;
    }
    mRatio = 0;
    std::fill_n(mHashTable.get(), kHashSize, -1);
    mFreeEntry = kFirst;
    mClearFlag = 1;
    ++mClearCount;
    putCode(kClear);
}

void ioBufferCompress::writeRaw(const unsigned char* memory, std::int32_t size) {
    if (!mNext || mFinished) {
        mStatus = ioBufferIOError;
        return;
    }
    std::int32_t i = 0;
    if (!mStarted) {
        if (size < 1) return;
        start();
        mPrefixCode = memory[0];
        i = 1;
        mInCount = 1;
    }
    std::int32_t* hash = mHashTable.get();
    std::uint16_t* codes = mCodeTable.get();
    for (; i < size; ++i) {
        std::int32_t c = memory[i];
        ++mInCount;
        std::int32_t key = mPrefixCode + (c << 16);
        std::int32_t slot = mPrefixCode ^ (c << 8);
        if (hash[slot] == key) {
            mPrefixCode = codes[slot];
            continue;
        }
        if (hash[slot] >= 0) {
            // Probe; the first look passes entries equal to 0, later ones stop there.
            std::int32_t step = slot == 0 ? 1 : kHashSize - slot;
            bool found = false;
            do {
                slot -= step;
                if (slot < 0) slot += kHashSize;
                if (hash[slot] == key) {
                    found = true;
                    break;
                }
            } while (hash[slot] > 0);
            if (found) {
                mPrefixCode = codes[slot];
                continue;
            }
        }
        putCode(mPrefixCode);
        mPrefixCode = c;
        if (mFreeEntry < kMaxMaxCode) {
            codes[slot] = static_cast<std::uint16_t>(mFreeEntry++);
            hash[slot] = key;
        } else if (mInCount >= mCheckpoint) {
            ratioCheck();
        }
    }
    takeStatusFromNext(true);
}

void ioBufferCompress::finish() {
    if (mIsInput || mFinished || !mNext) return;
    flush();
    if (mStatus != ioBufferGood) return;
    mFinished = true;
    if (mStarted) {
        putCode(mPrefixCode);
    } else {
        // An empty stream is the header and the end code; it reads back empty.
        start();
    }
    putCode(kEnd);
    putCode(-1);
    flushChain();
}

// --- input -----------------------------------------------------------------

bool ioBufferCompress::startReading() {
    mStarted = true;
    // Only the codes below the first entry need values: every code read is
    // checked against the next free entry, and entries are written before use.
    mPrefixTable.reset(new std::uint16_t[kMaxMaxCode]);
    mSuffixTable.reset(new unsigned char[kMaxMaxCode]);
    std::fill_n(mPrefixTable.get(), kFirst, 0);
    std::fill_n(mSuffixTable.get(), kFirst, 0);
    mStack.reset(new unsigned char[kStackSize]);
    unsigned char magic[3];
    if (mNext->read(magic, 3) != 3 || std::memcmp(magic, kMagic, 3) != 0) {
        mStatus = ioBufferIOError;
        return false;
    }
    for (std::int32_t c = 0; c < 256; ++c) mSuffixTable[c] = static_cast<unsigned char>(c);
    mStackTop = 0;
    std::int32_t code = getCode();
    mOldCode = mFinalChar = code;
    // The first code is a byte, or the end of an empty stream.
    if (code > 255 && code != kEnd) {
        mStatus = ioBufferIOError;
        return false;
    }
    if (code >= 0 && code != kEnd) mStack[mStackTop++] = static_cast<unsigned char>(code);
    return true;
}

std::int32_t ioBufferCompress::getCode() {
    if (mClearFlag || mBitOffset >= mGroupBits || mFreeEntry > mMaxCode) {
        if (mFreeEntry > mMaxCode) {
            ++mBits;
            mMaxCode = mBits == 16 ? kMaxMaxCode : (1 << mBits) - 1;
        }
        if (mClearFlag) {
            mBits = 9;
            mMaxCode = 511;
            mClearFlag = 0;
        }
        std::int32_t got = mNext->read(mGroup, mBits);
        if (got < 1) {
            mLastCode = -1;
            return -1;
        }
        mGroupBits = got * 8 - (mBits - 1);
        mBitOffset = 0;
    }
    std::int32_t byte = mBitOffset >> 3;
    std::uint32_t word = std::uint32_t(mGroup[byte]) | (std::uint32_t(mGroup[byte + 1]) << 8) |
                         (std::uint32_t(mGroup[byte + 2]) << 16);
    std::int32_t code = static_cast<std::int32_t>((word >> (mBitOffset & 7)) & ((1u << mBits) - 1));
    mBitOffset += mBits;
    mLastCode = code;
    return code;
}

bool ioBufferCompress::decode(std::int32_t code) {
    // Corrupt input: a code past the next free entry was never defined.
    if (code > mFreeEntry || mOldCode < 0) return false;
    if (code == mFreeEntry) {
        mStack[mStackTop++] = static_cast<unsigned char>(mFinalChar);
        code = mOldCode;
    }
    // Every entry's prefix is a smaller code, so the chain ends within the stack.
    while (code > 255) {
        if (mStackTop >= kStackSize - 1) return false;
        mStack[mStackTop++] = mSuffixTable[code];
        code = mPrefixTable[code];
    }
    mFinalChar = mSuffixTable[code];
    mStack[mStackTop++] = static_cast<unsigned char>(mFinalChar);
    return true;
}

std::int32_t ioBufferCompress::readRaw(unsigned char* memory, std::int32_t size) {
    if (!mNext) {
        mStatus = ioBufferIOError;
        return 0;
    }
    if (mLastCode == kEnd) {
        mStatus = ioBufferEndOfCompressed;
        mLastCode = -1;
        return 0;
    }
    if (mStatus != ioBufferGood) return 0;
    if (!mStarted && !startReading()) return 0;
    std::int32_t placed = 0;
    while (mStackTop > 0 && placed < size) memory[placed++] = mStack[--mStackTop];
    // Nothing is read past the end code: plain data may follow it.
    while (placed < size && mLastCode >= 0 && mLastCode != kEnd) {
        std::int32_t code = getCode();
        if (code < 0 || code == kEnd) break;
        if (code == kClear) {
            std::fill_n(mPrefixTable.get(), 256, 0);
            mFreeEntry = kEnd;
            mClearFlag = 1;
            code = getCode();
            if (code < 0 || code == kEnd) break;
        }
        if (!decode(code)) {
            mStatus = ioBufferIOError;
            mLastCode = -1;
            return placed;
        }
        while (mStackTop > 0 && placed < size) memory[placed++] = mStack[--mStackTop];
        if (mFreeEntry < kMaxMaxCode) {
            mPrefixTable[mFreeEntry] = static_cast<std::uint16_t>(mOldCode);
            mSuffixTable[mFreeEntry] = static_cast<unsigned char>(mFinalChar);
            ++mFreeEntry;
        }
        mOldCode = code;
    }
    if (placed == 0) {
        takeStatusFromNext(true);
        // A complete stream ends with its end code, never with the file.
        if (mStatus == ioBufferEndOfFile) mStatus = ioBufferIOError;
        if (mStatus == ioBufferGood && mLastCode != kEnd) mStatus = ioBufferIOError;
    } else {
        takeStatusFromNext(false);
    }
    return placed;
}
