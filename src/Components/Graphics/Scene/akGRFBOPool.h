#pragma once

// Frame-buffer textures handed out for a frame or a little longer. Each
// texture lives in a private cache entry that only the pool holds; a caller
// gets a public entry sharing it. When the caller's last key goes the
// private entry returns to the free list, evictable again, and a later
// request of the same size and kind takes it instead of building another.

#include "Base/vnRTB.h"
#include "Graphics/Scene/akGRResourceKeys.h"

namespace akGR {

struct FBOSpec {
    int width;
    int height;
    unsigned char depth;
    unsigned char mipmaps;
    unsigned char multisample;

    int compare(const FBOSpec& other) const;
    bool operator<(const FBOSpec& other) const { return compare(other) < 0; }
};

// The pool's own entry of one frame-buffer texture; it goes with its last key.
class FBOPrivateKeyData : public FBOKeyData {
public:
    static constexpr bool unique = true;

    FBOPrivateKeyData(const FBOSpec& spec, int id);

    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    vn::Reference<vnKRCache::Resource> create() override;
    void onResourceReleased() override { signal.send(*this); }

    vnRTB::SignalArg<const FBOPrivateKeyData&> signal;
    FBOSpec spec;
    int id;
};

// What a caller holds: shares the private entry's texture, counts no bytes.
class FBOPublicKeyData : public FBOKeyData {
public:
    static constexpr bool unique = true;

    explicit FBOPublicKeyData(const vnKRCache::Key<FBOPrivateKeyData>& privateEntry);
    ~FBOPublicKeyData() override;

    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    vn::Reference<vnKRCache::Resource> create() override;
    void onRemoved() override { signal.send(*this); }

    vnRTB::SignalArg<const FBOPublicKeyData&> signal;
    vnKRCache::Key<FBOPrivateKeyData> privateKey;
};

class FBOPool {
public:
    FBOPool();
    // Keys handed out stay valid; the pool is no longer told about them.
    ~FBOPool();
    FBOPool(const FBOPool&) = delete;
    FBOPool& operator=(const FBOPool&) = delete;

    // A new public key; its resource stays locked until the key's entry goes.
    FBOKey acquire(int width, int height, bool depth, bool mipmaps, bool multisample);

    int freeCount() const;
    int inUseCount() const;

private:
    class Impl;
    Impl* mImpl;
};

}  // namespace akGR
