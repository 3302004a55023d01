#include "PacketFile/ioBufferCompress.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

// Codes are read and placed several bytes at a time, least significant first.
static_assert(std::endian::native == std::endian::little);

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

namespace {

constexpr std::int32_t kTakenWords = (ioBufferCompress::kHashSize + 63) / 64;

// An entry of the dictionary: the key plus one (so that 0 is empty) above the code.
inline std::uint32_t dictionarySlot(std::uint32_t key, std::int32_t bits) {
    return (key * 2654435761u) >> (32 - bits);
}

}  // namespace

void ioBufferCompress::forgetStrings() {
    std::fill(mDictionary.begin(), mDictionary.end(), 0);
    mDictionaryCount = 0;
    std::fill(mFollow.begin(), mFollow.end(), Follow{{0, 0}, 0, 0});
    std::fill_n(mTaken.get(), kTakenWords, 0);
    std::fill_n(mPairs.get(), 1 << 16, 0);
    mZeroSlot = -1;
    mZeroCode = -1;
}

void ioBufferCompress::growDictionary() {
    std::vector<std::uint64_t> old(std::size_t(2) << mDictionaryBits, 0);
    old.swap(mDictionary);
    ++mDictionaryBits;
    const std::uint32_t mask = (1u << mDictionaryBits) - 1;
    for (std::uint64_t e : old) {
        if (e == 0) continue;
        std::uint32_t d = dictionarySlot(static_cast<std::uint32_t>((e >> 16) - 1), mDictionaryBits);
        while (mDictionary[d] != 0) d = (d + 1) & mask;
        mDictionary[d] = e;
    }
}

void ioBufferCompress::start() {
    mDictionaryBits = 12;
    mDictionary.assign(std::size_t(1) << mDictionaryBits, 0);
    mFollow.assign(1024, Follow{{0, 0}, 0, 0});
    mTaken.reset(new std::uint64_t[kTakenWords]);
    mPairs.reset(new std::uint16_t[1 << 16]);
    forgetStrings();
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
    forgetStrings();
    mFreeEntry = kFirst;
    mClearFlag = 1;
    ++mClearCount;
    putCode(kClear);
}

std::int32_t ioBufferCompress::slotFor(std::uint32_t key) const {
    // The compress probe: from the home slot back by a step of its own; the
    // home slot is passed over when taken by any key, a later slot only when
    // taken by a key other than 0 (a known quirk, kept for the bytes' sake).
    const std::uint64_t* taken = mTaken.get();
    auto isTaken = [taken](std::int32_t s) { return (taken[s >> 6] >> (s & 63)) & 1; };
    std::int32_t slot = static_cast<std::int32_t>((key & 0xFFFF) ^ ((key >> 16) << 8));
    if (!isTaken(slot)) return slot;
    std::int32_t step = slot == 0 ? 1 : kHashSize - slot;
    do {
        slot -= step;
        if (slot < 0) slot += kHashSize;
    } while (isTaken(slot) && slot != mZeroSlot);
    return slot;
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
    // Every string the compress table holds is found by its probe, except
    // the key 0 once another key took its slot: the dictionary answers
    // lookups, and the taken slots are kept only to know where a new string
    // goes.
    std::uint64_t* dictionary = mDictionary.data();
    Follow* follow = mFollow.data();
    std::uint16_t* pairs = mPairs.get();
    std::int32_t bits = mDictionaryBits;
    std::uint32_t mask = (1u << bits) - 1;
    std::uint32_t prefix = static_cast<std::uint32_t>(mPrefixCode);
    // The input count is brought up to date where it is used.
    const std::int64_t countBase = mInCount - i;
    // The codes before the last few steps of the current match, and the bytes
    // of those steps, to remember where four bytes lead.
    std::uint32_t steps[4] = {0, 0, 0, 0};
    std::uint32_t stepBytes = 0;
    std::uint32_t run = 0;
    for (; i < size; ++i) {
        const std::uint32_t c = memory[i];
        const std::uint32_t key = prefix + (c << 16);
        std::uint32_t next;
        if (prefix >= 256) {
            Follow& f = follow[prefix];
            if (f.fourCode != 0 && i + 4 <= size) {
                std::uint32_t four;
                std::memcpy(&four, memory + i, 4);
                if (four == f.fourBytes) {
                    prefix = f.fourCode - 1;
                    i += 3;
                    run = 0;
                    continue;
                }
            }
            // A string is most often followed as it was lately.
            if ((f.child[0] >> 16) == c + 256) {
                next = f.child[0] & 0xFFFF;
            } else if ((f.child[1] >> 16) == c + 256) {
                next = f.child[1] & 0xFFFF;
                std::swap(f.child[0], f.child[1]);
            } else {
                std::uint32_t d = dictionarySlot(key, bits);
                const std::uint64_t wanted = std::uint64_t(key) + 1;
                std::uint64_t e;
                while ((e = dictionary[d]) != 0 && (e >> 16) != wanted) d = (d + 1) & mask;
                if (e == 0) goto miss;
                next = static_cast<std::uint32_t>(e & 0xFFFF);
                f.child[1] = f.child[0];
                f.child[0] = ((c + 256) << 16) | next;
            }
        } else if (key != 0) {
            // Strings of one byte have many followers: a flat table of pairs.
            next = pairs[(prefix << 8) | c];
            if (next == 0) goto miss;
        } else if (mZeroCode >= 0) {
            // The key 0 may yet be displaced: no path is remembered through it.
            prefix = static_cast<std::uint32_t>(mZeroCode);
            run = 0;
            continue;
        } else {
            goto miss;
        }
        steps[run & 3] = prefix;
        stepBytes = (stepBytes >> 8) | (c << 24);
        if (++run >= 4) {
            const std::uint32_t from = steps[run & 3];
            if (from >= 256) {
                follow[from].fourBytes = stepBytes;
                follow[from].fourCode = next + 1;
            }
        }
        prefix = next;
        continue;
    miss:
        run = 0;
        mInCount = countBase + i + 1;
        putCode(static_cast<std::int32_t>(prefix));
        prefix = c;
        if (mFreeEntry < kMaxMaxCode) {
            // Every code made can become a prefix that is looked up.
            if (mFreeEntry >= static_cast<std::int32_t>(mFollow.size())) {
                mFollow.resize(std::min<std::size_t>(mFollow.size() * 2, kMaxMaxCode), Follow{{0, 0}, 0, 0});
                follow = mFollow.data();
            }
            std::int32_t slot = slotFor(key);
            if (slot == mZeroSlot) {
                mZeroSlot = -1;
                mZeroCode = -1;
            }
            mTaken[static_cast<std::size_t>(slot >> 6)] |= std::uint64_t(1) << (slot & 63);
            if (key == 0) {
                mZeroSlot = slot;
                mZeroCode = mFreeEntry;
            } else if ((key & 0xFFFF) < 256) {
                pairs[((key & 0xFFFF) << 8) | c] = static_cast<std::uint16_t>(mFreeEntry);
            } else {
                // Kept at most half full.
                if (2 * (mDictionaryCount + 1) > (1 << bits)) {
                    growDictionary();
                    dictionary = mDictionary.data();
                    bits = mDictionaryBits;
                    mask = (1u << bits) - 1;
                }
                ++mDictionaryCount;
                std::uint32_t d = dictionarySlot(key, bits);
                while (dictionary[d] != 0) d = (d + 1) & mask;
                dictionary[d] = ((std::uint64_t(key) + 1) << 16) | static_cast<std::uint32_t>(mFreeEntry);
                Follow& f = follow[key & 0xFFFF];
                f.child[1] = f.child[0];
                f.child[0] = ((c + 256) << 16) | static_cast<std::uint32_t>(mFreeEntry);
            }
            ++mFreeEntry;
        } else if (mInCount >= mCheckpoint) {
            ratioCheck();
        }
    }
    mPrefixCode = static_cast<std::int32_t>(prefix);
    mInCount = countBase + size;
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

namespace {

// Room past the end of a string for copies in whole blocks of 16 bytes.
constexpr std::int32_t kSlack = 64;
constexpr std::int32_t kLongestString = ioBufferCompress::kMaxMaxCode + 2;

// Copies length bytes from an earlier part of the window; whole blocks may
// run past the end of the string into the slack. Each block is loaded before
// it is stored, and the bytes a string needs all lie before target.
inline void copyString(unsigned char* target, const unsigned char* source, std::int32_t length) {
    for (std::int32_t done = 0; done < length; done += 16) {
        std::uint64_t a, b;
        std::memcpy(&a, source + done, 8);
        std::memcpy(&b, source + done + 8, 8);
        std::memcpy(target + done, &a, 8);
        std::memcpy(target + done + 8, &b, 8);
    }
}

}  // namespace

void ioBufferCompress::FreeDeleter::operator()(unsigned char* p) const { std::free(p); }

bool ioBufferCompress::startReading() {
    mStarted = true;
    // Only the codes below the first entry need values: every code read is
    // checked against the next free entry, and entries are written before use.
    mPrefixTable.assign(1024, 0);
    mSuffixTable.assign(1024, 0);
    mCodeString.assign(1024, 0);
    // Zeroed, so that the block copies never read bytes that were not written.
    mWindow.reset(static_cast<unsigned char*>(std::calloc(kFirstWindowSize, 1)));
    mWindowSize = kFirstWindowSize;
    if (!mWindow) {
        mStatus = ioBufferIOError;
        return false;
    }
    unsigned char magic[3];
    if (mNext->read(magic, 3) != 3 || std::memcmp(magic, kMagic, 3) != 0) {
        mStatus = ioBufferIOError;
        return false;
    }
    // The window starts with the 256 bytes, so that a byte code is copied
    // like any other string.
    unsigned char* window = mWindow.get();
    for (std::int32_t c = 0; c < 256; ++c) {
        mSuffixTable[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
        window[c] = static_cast<unsigned char>(c);
        mCodeString[static_cast<std::size_t>(c)] = (static_cast<std::uint64_t>(c) << kLengthBits) | 1;
    }
    mWritten = mDelivered = 256;
    mCodes.reset(new std::uint16_t[kCodesAhead + kPrefetchAhead]());
    std::int32_t code = getCode();
    mOldCode = code;
    // The first code is a byte, or the end of an empty stream.
    if (code > 255 && code != kEnd) {
        mStatus = ioBufferIOError;
        return false;
    }
    if (code >= 0 && code != kEnd) {
        window[mWritten] = static_cast<unsigned char>(code);
        mCodeString[static_cast<std::size_t>(code)] =
            (static_cast<std::uint64_t>(mWritten) << kLengthBits) | 1;
        mOldPosition = mWritten;
        mOldLength = 1;
        mWritten += 1;
    }
    return true;
}

int ioBufferCompress::nextGroup(std::int32_t freeEntry, bool mayTransfer) {
    std::int32_t bits = mBits;
    std::int32_t maxCode = mMaxCode;
    if (freeEntry > maxCode) {
        ++bits;
        maxCode = bits == 16 ? kMaxMaxCode : (1 << bits) - 1;
    }
    if (mClearFlag) {
        bits = 9;
        maxCode = 511;
    }
    std::int32_t got = bits;
    if (!mNext->takeBytes(mGroup, bits)) {
        if (!mayTransfer) return 0;
        got = mNext->read(mGroup, bits);
    }
    mBits = bits;
    mMaxCode = maxCode;
    mClearFlag = 0;
    if (got < 1) return -1;
    mGroupBits = got * 8 - (bits - 1);
    mBitOffset = 0;
    return 1;
}

std::int32_t ioBufferCompress::getCode() {
    if ((mClearFlag || mBitOffset >= mGroupBits || mFreeEntry > mMaxCode) &&
        nextGroup(mFreeEntry, true) < 0) {
        mLastCode = -1;
        return -1;
    }
    std::int32_t byte = mBitOffset >> 3;
    std::uint32_t word;
    std::memcpy(&word, mGroup + byte, 4);  // the group has slack behind it
    std::int32_t code = static_cast<std::int32_t>((word >> (mBitOffset & 7)) & ((1u << mBits) - 1));
    mBitOffset += mBits;
    mLastCode = code;
    return code;
}

// Takes whole groups straight from the buffer below while it holds 16
// bytes or more: a group is loaded into two words and its codes are cut
// from them, instead of going through the group buffer.
std::int32_t ioBufferCompress::readGroupsInPlace(std::int32_t count) {
    __extension__ typedef unsigned __int128 Bits128;
    std::uint16_t* const codes = mCodes.get();
    std::int32_t held = 0;
    const unsigned char* const bytes = mNext->held(held);
    std::int32_t used = 0;
    std::int32_t freeEntry = mAheadFree;
    while (held - used >= 16 && count <= kCodesAhead - 8) {
        if (freeEntry > mMaxCode) {
            ++mBits;
            mMaxCode = mBits == 16 ? kMaxMaxCode : (1 << mBits) - 1;
        }
        if (mClearFlag) {
            mBits = 9;
            mMaxCode = 511;
            mClearFlag = 0;
        }
        const std::int32_t bits = mBits;
        if (bits == 16) {
            // Eight whole 16-bit codes: taken as they are when none of them
            // is a clear, the end or a code not yet defined.
            std::uint16_t* const into = codes + count;
            std::memcpy(into, bytes + used, 16);
            std::uint32_t odd = 0;
            for (std::int32_t i = 0; i < 8; ++i) {
                const std::uint32_t code = into[i];
                odd |= static_cast<std::uint32_t>(code - kClear < 2) |
                       static_cast<std::uint32_t>(code > static_cast<std::uint32_t>(freeEntry + i));
            }
            if (odd == 0) {
                used += 16;
                count += 8;
                freeEntry = std::min(freeEntry + 8, kMaxMaxCode);
                continue;
            }
        }
        const std::uint32_t mask = (1u << bits) - 1;
        std::uint64_t low, high;
        std::memcpy(&low, bytes + used, 8);
        std::memcpy(&high, bytes + used + 8, 8);
        const Bits128 group = (static_cast<Bits128>(high) << 64) | low;
        used += bits;
        // The width holds while the next free entry fits it; at 16 bits it
        // always does. Each code read defines one entry.
        const std::int32_t n = bits == 16 ? 8 : std::min(8, mMaxCode - freeEntry + 1);
        std::int32_t taken = 0;
        std::uint32_t newest = static_cast<std::uint32_t>(freeEntry);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::uint32_t code = static_cast<std::uint32_t>(group >> (i * bits)) & mask;
            if (code - kClear < 2) {
                mStop = static_cast<std::int32_t>(code);
                break;
            }
            // Corrupt input: a code past the next free entry was never defined.
            if (code > newest) {
                mStop = kStopCorrupt;
                break;
            }
            codes[count + taken] = static_cast<std::uint16_t>(code);
            ++taken;
            ++newest;
        }
        count += taken;
        freeEntry = std::min(freeEntry + taken, kMaxMaxCode);
        if (mStop != kStopNone) break;
    }
    mNext->skip(used);
    mAheadFree = freeEntry;
    return count;
}

void ioBufferCompress::readCodesAhead() {
    std::uint16_t* codes = mCodes.get();
    std::int32_t count = 0;
    // The entries the codes read define, for the changes of width.
    mAheadFree = mFreeEntry;
    while (count <= kCodesAhead - 8) {
        if (mBitOffset >= mGroupBits) {
            count = readGroupsInPlace(count);
            if (mStop != kStopNone || count > kCodesAhead - 8) break;
        }
        // A group that the buffer below holds only in part, or one begun.
        std::int32_t freeEntry = mAheadFree;
        if (mClearFlag || mBitOffset >= mGroupBits || freeEntry > mMaxCode) {
            const int got = nextGroup(freeEntry, count == 0);
            if (got == 0) break;
            if (got < 0) {
                mStop = kStopNoBytes;
                break;
            }
        }
        const std::int32_t bits = mBits;
        const std::uint32_t mask = (1u << bits) - 1;
        const std::int32_t groupBits = mGroupBits;
        const std::int32_t maxCode = mMaxCode;
        std::int32_t offset = mBitOffset;
        const std::int32_t widthRoom = bits == 16 ? 8 : maxCode - freeEntry + 1;
        std::int32_t taken = 0;
        std::uint32_t newest = static_cast<std::uint32_t>(freeEntry);
        do {
            std::uint32_t word;
            std::memcpy(&word, mGroup + (offset >> 3), 4);  // the group has slack behind it
            const std::uint32_t code = (word >> (offset & 7)) & mask;
            offset += bits;
            if (code - kClear < 2) {
                mStop = static_cast<std::int32_t>(code);
                break;
            }
            if (code > newest) {
                mStop = kStopCorrupt;
                break;
            }
            codes[count + taken] = static_cast<std::uint16_t>(code);
            ++taken;
            ++newest;
        } while (offset < groupBits && taken < widthRoom);
        count += taken;
        mAheadFree = std::min(freeEntry + taken, kMaxMaxCode);
        // The rest of a group cut short by a change of width is skipped.
        mBitOffset = taken == widthRoom ? groupBits : offset;
        if (mStop != kStopNone) break;
    }
    mCodeAt = 0;
    mCodeCount = count;
}

bool ioBufferCompress::makeRoom() {
    if (mWindowSize < kWindowSize) {
        std::int32_t size = mWindowSize * 2;
        auto* grown =
            static_cast<unsigned char*>(std::realloc(mWindow.get(), static_cast<std::size_t>(size)));
        if (!grown) return false;
        (void)mWindow.release();
        mWindow.reset(grown);
        std::memset(grown + mWindowSize, 0, static_cast<std::size_t>(size - mWindowSize));
        mWindowSize = size;
        return true;
    }
    // Keep the bytes not handed out yet and a stretch of recent ones.
    std::int64_t keepFrom = std::min(mDelivered, mWritten - kWindowKeep);
    keepFrom = std::max(keepFrom, mWindowBase);
    std::int64_t kept = mWritten - keepFrom;
    unsigned char* window = mWindow.get();
    std::memmove(window, window + (keepFrom - mWindowBase), static_cast<std::size_t>(kept));
    mWindowBase = keepFrom;
    return true;
}

bool ioBufferCompress::decodeSome(std::int64_t wanted) {
    static_assert(kWindowKeep > kLongestString, "the previous string must stay in the window");
    const std::int64_t stopAt = mDelivered + wanted;
    if (mOldCode < 0) return false;
    while (mWritten < stopAt) {
        if (mCodeAt < mCodeCount) {
            if (!expandCodes(stopAt)) return false;
            continue;
        }
        // The codes read ahead are used up: act on what stopped them.
        if (mStop == kStopCorrupt) return false;
        if (mStop == kEnd || mStop == kStopNoBytes) {
            mLastCode = mStop;
            return true;
        }
        if (mStop == kClear) {
            // Only a byte can follow a clear.
            if (mFreeEntry == kEnd) return false;
            mFreeEntry = kEnd;
            mClearFlag = 1;
            mLastCode = kClear;
            mStop = kStopNone;
        }
        readCodesAhead();
    }
    return true;
}

bool ioBufferCompress::expandCodes(std::int64_t stopAt) {
    // Room for every entry the codes read ahead can define, and one more:
    // with the table full, the entry past the last is written and never read.
    const std::size_t needed = std::min<std::size_t>(
        static_cast<std::size_t>(mFreeEntry + mCodeCount - mCodeAt) + 1, kMaxMaxCode + 1);
    if (needed > mCodeString.size()) {
        std::size_t size = mCodeString.size();
        while (size < needed) size *= 2;
        if (size >= kMaxMaxCode) size = kMaxMaxCode + 1;
        // Exactly that many: the last step would otherwise double.
        mCodeString.reserve(size);
        mPrefixTable.reserve(size);
        mSuffixTable.reserve(size);
        mCodeString.resize(size);
        mPrefixTable.resize(size);
        mSuffixTable.resize(size);
    }
    // The loop keeps its state in locals and writes it back on every way out.
    std::uint64_t* const strings = mCodeString.data();
    std::uint16_t* const prefixes = mPrefixTable.data();
    unsigned char* const suffixes = mSuffixTable.data();
    const std::uint16_t* const codes = mCodes.get();
    const std::int32_t first = mCodeAt;
    std::int32_t at = first;
    const std::int32_t count = mCodeCount;
    std::int32_t freeEntry = mFreeEntry;
    std::int32_t oldCode = mOldCode;
    std::int32_t oldLength = mOldLength;
    // The entry the next code defines: the previous string and one more byte.
    std::uint64_t entry = (static_cast<std::uint64_t>(mOldPosition) << kLengthBits) +
                          static_cast<std::uint64_t>(mOldLength + 1);
    std::int64_t written = mWritten;
    bool good = true;
    while (at < count && written < stopAt) {
        if (written > mWindowBase + mWindowSize - kLongestString - kSlack) {
            mWritten = written;
            if (!makeRoom()) {
                good = false;
                break;
            }
        }
        // Up to the end of the window's room or the bytes wanted, whichever comes first.
        const std::int64_t base = mWindowBase;
        const std::int64_t limit = std::min(stopAt, base + mWindowSize - kLongestString - kSlack + 1);
        unsigned char* const window = mWindow.get();
        while (at < count && written < limit) {
            const std::int32_t code = codes[at];
            // The entry of a code further on, so that its miss overlaps this work.
            // It may be a code of an earlier batch, past the table's end:
            // only a hint, so the address is formed as a number.
            __builtin_prefetch(
                reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(strings) +
                                              sizeof(std::uint64_t) * codes[at + kPrefetchAhead]));

            strings[freeEntry] = entry;
            prefixes[freeEntry] = static_cast<std::uint16_t>(oldCode);
            const std::uint64_t string = strings[code];
            const std::int64_t from = static_cast<std::int64_t>(string >> kLengthBits);
            const std::int32_t length = static_cast<std::int32_t>(string & ((1u << kLengthBits) - 1));
            unsigned char* const target = window + (written - base);
            unsigned char firstByte;
            if (from >= base) [[likely]] {
                const unsigned char* const source = window + (from - base);
                // Most strings fit one block: it is copied without a loop, and
                // the first byte is taken from the block rather than read again.
                std::uint64_t a, b;
                std::memcpy(&a, source, 8);
                std::memcpy(&b, source + 8, 8);
                std::memcpy(target, &a, 8);
                std::memcpy(target + 8, &b, 8);
                if (length > 16) [[unlikely]]
                    copyString(target + 16, source + 16, length - 16);
                // The block's first byte in memory: the source's, not the copy's.
                std::memcpy(&firstByte, &a, 1);
                // The entry just made: its last byte is its own first, which
                // the block copy read before it was written.
                if (code == freeEntry) target[oldLength] = firstByte;
            } else {
                // Written too long ago: rebuild it from the tables, last byte first.
                std::int32_t c = code;
                std::int32_t k = length - 1;
                for (; c > 255 && k > 0; --k) {
                    target[k] = suffixes[c];
                    c = prefixes[c];
                }
                if (c > 255 || k != 0) {
                    good = false;
                    break;
                }
                firstByte = static_cast<unsigned char>(c);
                *target = firstByte;
            }
            suffixes[freeEntry] = firstByte;
            freeEntry = std::min(freeEntry + 1, kMaxMaxCode);
            const std::uint64_t here = static_cast<std::uint64_t>(written) << kLengthBits;
            strings[code] = here + static_cast<std::uint64_t>(length);
            entry = here + static_cast<std::uint64_t>(length + 1);
            oldCode = code;
            oldLength = length;
            written += length;
            ++at;
        }
        if (!good) break;
    }
    if (at > first) mLastCode = codes[at - 1];
    mCodeAt = at;
    mFreeEntry = freeEntry;
    mOldCode = oldCode;
    mOldPosition = static_cast<std::int64_t>(entry >> kLengthBits);
    mOldLength = oldLength;
    mWritten = written;
    return good;
}

std::int32_t ioBufferCompress::readRaw(unsigned char* memory, std::int32_t size) {
    if (!mNext) {
        mStatus = ioBufferIOError;
        return 0;
    }
    if (mLastCode == kEnd && mDelivered == mWritten) {
        mStatus = ioBufferEndOfCompressed;
        mLastCode = -1;
        return 0;
    }
    if (mStatus != ioBufferGood) return 0;
    if (!mStarted && !startReading()) return 0;
    std::int32_t placed = 0;
    while (placed < size) {
        // Nothing is read past the end code: plain data may follow it.
        bool more = mLastCode >= 0 && mLastCode != kEnd;
        if (more && !decodeSome(std::min<std::int64_t>(size - placed, kWindowKeep))) {
            mStatus = ioBufferIOError;
            mLastCode = -1;
            mDelivered = mWritten;
            return placed;
        }
        std::int32_t n =
            static_cast<std::int32_t>(std::min<std::int64_t>(size - placed, mWritten - mDelivered));
        if (n == 0) break;
        std::memcpy(memory + placed, mWindow.get() + (mDelivered - mWindowBase), static_cast<std::size_t>(n));
        placed += n;
        mDelivered += n;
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
