/*
 * Gives cache tests resources whose content can be recognised and shared tallies of what the cache
 * does to them. A key's create() builds a Blob filled with a character derived from the key's id,
 * so filledWith can tell after paging out and in whether the right bytes came back. The keys and
 * their notifications write to the one object behind counters(), which nothing here resets, so a
 * test must zero it or compare differences.
 */
#pragma once

// Key data and resources for the cache tests: a blob of bytes filled with
// its key's id, whose creations and releases are counted.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Support/vnKRCache.h"

namespace cachetest {

struct Counters {
    int created = 0;
    int keyDataAlive = 0;
    int released = 0;
    int removed = 0;
};

inline Counters& counters() {
    static Counters c;
    return c;
}

class Blob : public vnKRCache::Resource {
public:
    Blob(std::uint32_t length, char fill) : mLength(length), bytes(length, fill) {}
    std::uint32_t getSize() const override { return mLength; }
    // The swap releases the buffer, which clear() need not do; mLength stays behind so that pageIn
    // knows how much to read. A failed write returns first and keeps the bytes.
    bool pageOut(vnOS::IOStream& stream) override {
        std::uint32_t n = 0;
        if (stream.write(bytes.data(), mLength, &n).code != 0) return false;
        std::vector<char>().swap(bytes);
        return true;
    }
    bool pageIn(vnOS::IOStream& stream) override {
        bytes.assign(mLength, 0);
        std::uint32_t n = 0;
        return stream.read(bytes.data(), mLength, &n).code == 0;
    }
    // The size test makes a paged-out blob fail, as all_of alone accepts an empty buffer.
    bool filledWith(char c) const {
        return bytes.size() == mLength &&
               std::all_of(bytes.begin(), bytes.end(), [c](char b) { return b == c; });
    }

private:
    std::uint32_t mLength;

public:
    std::vector<char> bytes;
};

class BlobKey : public vnKRCache::KeyData {
public:
    using ResourceType = Blob;

    // A negative estimate means that none is given; the 64-bit field leaves room for -1 beside the
    // full 32-bit range.
    BlobKey(int keyId, std::uint32_t length, std::int64_t estimate = -1)
        : id(keyId), bytes(length), mEstimate(estimate) {
        ++counters().keyDataAlive;
    }
    ~BlobKey() override { --counters().keyDataAlive; }

    bool hasSizeEstimate() const override { return mEstimate >= 0; }
    std::uint32_t getSizeEstimate() const override { return std::uint32_t(mEstimate); }
    int compareSameType(const vnKRCache::KeyData& other) const override {
        const int o = static_cast<const BlobKey&>(other).id;
        return id < o ? -1 : id > o ? 1 : 0;
    }
    // Uses the id alone, as compareSameType does, so equal keys hash alike even when their lengths
    // differ.
    std::uint32_t computeHash() const override { return typeHash() ^ std::uint32_t(id) * 2654435761u; }
    vn::Reference<vnKRCache::Resource> create() override {
        ++counters().created;
        // Ids 26 apart share a fill: 1 and 27 both give 'B'.
        return vn::Reference<vnKRCache::Resource>(new Blob(bytes, char('A' + id % 26)));
    }
    void onResourceReleased() override { ++counters().released; }
    void onRemoved() override { ++counters().removed; }

    int id;
    std::uint32_t bytes;

private:
    std::int64_t mEstimate;
};

using Key = vnKRCache::Key<BlobKey>;

// A unique entry; its resource may be made from other keys.
class UniqueKey : public BlobKey {
public:
    static constexpr bool unique = true;
    UniqueKey(int keyId, std::uint32_t length, std::vector<Key> inputs = {})
        : BlobKey(keyId, length), mInputs(std::move(inputs)) {}
    void visitKeys(vnKRCache::KeyVisitor& visitor) override {
        for (const Key& k : mInputs) visitor.visit(k);
    }

private:
    std::vector<Key> mInputs;
};

using UniqueHandle = vnKRCache::Key<UniqueKey>;

}  // namespace cachetest
