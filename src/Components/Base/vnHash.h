#pragma once

// 32-bit hashes of the hashed containers, cache keys and object checksums.

#include <cstdint>
#include <type_traits>

namespace vn {

template <class T>
class Reference;

// Mixes length bytes of data into state; nothing happens when length <= 0.
void hashBytesInto(std::uint32_t& state, const void* data, std::int32_t length);

// Hash of a byte block, from a state of 0.
std::uint32_t hashBytes(const void* data, std::int32_t length);

// Hash of a zero-terminated text; the empty text gives 0.
std::uint32_t hashString(const char* text);

// Collects 32-bit words and hashes them 16 at a time, as their bytes in memory.
class HashBuilder {
public:
    HashBuilder() = default;

    void add(std::uint32_t word) {
        mBuffer[mCount++] = word;
        if (mCount == kBufferWords) flush();
    }

    void flush();

    std::uint32_t value() {
        if (mCount > 0) flush();
        return mState;
    }

private:
    static constexpr std::int32_t kBufferWords = 16;

    std::int32_t mCount = 0;
    std::uint32_t mBuffer[kBufferWords] = {};
    std::uint32_t mState = 0;
};

// Hash of integers, enumerations, pointers and references: the value or the
// address itself, cut to 32 bits. Other key types bring their own hash.
template <class T, class Enable = void>
struct hash;

template <class T>
struct hash<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    std::uint32_t operator()(T value) const { return static_cast<std::uint32_t>(value); }
};

template <class T>
struct hash<T*> {
    std::uint32_t operator()(const T* value) const {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    }
};

template <class T>
struct hash<Reference<T>> {
    std::uint32_t operator()(const Reference<T>& value) const { return hash<T*>()(value.get()); }
};

}  // namespace vn
