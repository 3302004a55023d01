#pragma once
// 32-bit hashes for hashed containers, cache keys and object checksums.

#include <cstdint>
#include <type_traits>

namespace vn {

// Mixes length bytes of data into state; nothing happens when length <= 0.
void hashBytesInto(std::uint32_t& state, const void* data, std::int32_t length);

// Hash of a byte block, starting from a state of 0.
std::uint32_t hashBytes(const void* data, std::int32_t length);

// Hash of a zero-terminated text; the empty text hashes to 0.
std::uint32_t hashString(const char* text);

// Accumulates 32-bit words and hashes them 16 at a time as their bytes in memory.
class HashBuilder {
public:
    HashBuilder() = default;

    void add(std::uint32_t word)
    {
        buffer_[count_++] = word;
        if (count_ == kBufferWords)
            flush();
    }

    void flush();

    std::uint32_t value()
    {
        if (count_ > 0)
            flush();
        return state_;
    }

private:
    static constexpr std::int32_t kBufferWords = 16;
    std::int32_t count_ = 0;
    std::uint32_t buffer_[kBufferWords] = {};
    std::uint32_t state_ = 0;
};

// Hash of integers, enumerations and pointers: the value (or address) itself, cut to 32 bits.
template <class T, class Enable = void>
struct hash;

template <class T>
struct hash<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    std::uint32_t operator()(T value) const noexcept { return static_cast<std::uint32_t>(value); }
};

template <class T>
struct hash<T*> {
    std::uint32_t operator()(const T* value) const noexcept
    {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    }
};

} // namespace vn
