#pragma once

// A growable sequence whose records never move: records live in chunks of
// about ChunkBytes bytes, record k in chunk k / perChunk. Chunks are made
// when a record in them is first touched, so a large count read from a
// file costs one pointer per chunk, not memory in proportion to it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class T, std::size_t ChunkBytes>
class vnVectorOfChunks {
public:
    static constexpr std::int32_t kPerChunk =
        static_cast<std::int32_t>(ChunkBytes / sizeof(T) > 0 ? ChunkBytes / sizeof(T) : 1);

    std::int32_t size() const { return mCount; }

    // Grows to n records; new records are value-initialised when touched.
    void resize(std::int32_t n) {
        if (n <= mCount) return;
        mCount = n;
        mChunks.resize(static_cast<std::size_t>((n + kPerChunk - 1) / kPerChunk));
    }

    // The record, its chunk made on first touch. index must be below size().
    T& at(std::int32_t index) {
        auto& chunk = mChunks[static_cast<std::size_t>(index / kPerChunk)];
        if (!chunk) chunk.reset(new T[kPerChunk]());
        return chunk[index % kPerChunk];
    }

    // The record, or null when its chunk was never touched.
    const T* find(std::int32_t index) const {
        const auto& chunk = mChunks[static_cast<std::size_t>(index / kPerChunk)];
        return chunk ? &chunk[index % kPerChunk] : nullptr;
    }
    T* find(std::int32_t index) {
        auto& chunk = mChunks[static_cast<std::size_t>(index / kPerChunk)];
        return chunk ? &chunk[index % kPerChunk] : nullptr;
    }

    // Calls f(index, record) for each record of a chunk made, in order:
    // a walk of what was made, however large the count read from a file.
    template <class F>
    void forEachMade(F f) {
        for (std::size_t c = 0; c < mChunks.size(); ++c) {
            if (!mChunks[c]) continue;
            const std::int32_t first = static_cast<std::int32_t>(c) * kPerChunk;
            const std::int32_t end = first + kPerChunk < mCount ? first + kPerChunk : mCount;
            for (std::int32_t i = first; i < end; ++i) f(i, mChunks[c][i - first]);
        }
    }

    std::size_t chunksMade() const {
        std::size_t n = 0;
        for (const auto& c : mChunks) n += c != nullptr;
        return n;
    }

private:
    std::vector<std::unique_ptr<T[]>> mChunks;
    std::int32_t mCount = 0;
};
