#pragma once

// The key of one part of a document object: the object and two indices.

#include <cstdint>

namespace akDMD {

class Object;

// The empty key has no object and both indices 0. Keys order by object
// address (the full pointer), then by each index as an unsigned 32-bit value;
// the journal keeps the three fields as they are, the pointer whole.
struct SubObject {
    Object* object = nullptr;
    std::int32_t index1 = 0;
    std::int32_t index2 = 0;

    bool isEmpty() const { return object == nullptr && index1 == 0 && index2 == 0; }
    bool operator==(const SubObject& other) const = default;
    bool operator<(const SubObject& other) const {
        const auto a = reinterpret_cast<std::uintptr_t>(object);
        const auto b = reinterpret_cast<std::uintptr_t>(other.object);
        if (a != b) return a < b;
        if (index1 != other.index1) return std::uint32_t(index1) < std::uint32_t(other.index1);
        return std::uint32_t(index2) < std::uint32_t(other.index2);
    }
};

}  // namespace akDMD
