#pragma once

// One counted object as a cache entry, so that it can travel under a key
// like an image does (a running asynchronous operation handed to the host,
// for instance). Key data and resource hold the same reference; hash and
// order are the object's address, and the size charged is the object's.

#include <cstdint>
#include <functional>

#include "Base/vnReference.h"
#include "Support/vnKRCache.h"

namespace akRES {

template <class T>
class UniqueResource : public vnKRCache::Resource {
public:
    explicit UniqueResource(const vn::Reference<T>& object) : mObject(object) {}

    const vn::Reference<T>& getObject() const { return mObject; }
    std::uint32_t getSize() const override { return sizeof(T); }

private:
    vn::Reference<T> mObject;
};

template <class T>
class UniqueKeyData : public vnKRCache::KeyData {
public:
    using ResourceType = UniqueResource<T>;
    static constexpr bool unique = true;

    explicit UniqueKeyData(const vn::Reference<T>& object) : mObject(object) {}

    const vn::Reference<T>& getObject() const { return mObject; }

    bool hasSizeEstimate() const override { return true; }
    std::uint32_t getSizeEstimate() const override { return sizeof(T); }
    int compareSameType(const vnKRCache::KeyData& other) const override {
        const T* a = mObject.get();
        const T* b = static_cast<const UniqueKeyData&>(other).mObject.get();
        const std::less<const T*> less;
        return less(a, b) ? -1 : less(b, a) ? 1 : 0;
    }
    std::uint32_t computeHash() const override {
        const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(mObject.get());
        return (std::uint32_t(v) ^ std::uint32_t(std::uint64_t(v) >> 32)) ^ typeHash();
    }
    // The object stays with the key data too: an evicted entry is made again.
    vn::Reference<vnKRCache::Resource> create() override {
        return vn::Reference<vnKRCache::Resource>(new UniqueResource<T>(mObject));
    }

private:
    vn::Reference<T> mObject;
};

}  // namespace akRES
