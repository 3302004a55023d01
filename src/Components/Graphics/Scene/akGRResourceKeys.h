#pragma once

// Textures and frame-buffer textures as entries of the resource cache. Equal
// key data share one entry and one GL object; the resource is made on first
// access through the draw system of the current call context, counted
// against the cache's memory limit, and pinned while bound.

#include "Resources/akRESImageKeys.h"
#include "Support/vnKRCache.h"

namespace vnRen {
class Sampler2D;
class Texture2D;
class FBOTexture2D;
}  // namespace vnRen

namespace akGR {

class Sampler2DResource : public vnKRCache::Resource {
public:
    Sampler2DResource(int w, int h) : width(w), height(h) {}

    virtual vnRen::Sampler2D* getSampler() const = 0;

    int width;
    int height;
};

class Sampler2DKeyData : public vnKRCache::KeyData {
public:
    using ResourceType = Sampler2DResource;

    Sampler2DKeyData(int w, int h) : width(w), height(h) {}

    int width;
    int height;
};

// A texture uploaded from an image, one GL format per pixel type.
class TextureResource : public Sampler2DResource {
public:
    TextureResource(const vnImage::Image* image, bool mipmaps);
    ~TextureResource() override;

    std::uint32_t getSize() const override { return size; }
    vnRen::Sampler2D* getSampler() const override;

    vnRen::Texture2D* texture = nullptr;
    std::uint32_t size = 0;
};

class TextureKeyData : public Sampler2DKeyData {
public:
    using ResourceType = TextureResource;

    explicit TextureKeyData(const akRES::ImageKey& imageKey, bool mipmaps = false);
    ~TextureKeyData() override;

    bool hasSizeEstimate() const override;
    std::uint32_t getSizeEstimate() const override;
    void visitKeys(vnKRCache::KeyVisitor& visitor) override;
    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    vn::Reference<vnKRCache::Resource> create() override;

    akRES::ImageKey image;
    bool mipmaps;
};

// A frame-buffer texture. An owning resource makes it; a sharing one points
// at another resource's texture and counts no bytes.
class FBOResource : public Sampler2DResource {
public:
    FBOResource(int width, int height, bool depth, bool mipmaps, bool multisample);
    FBOResource(int width, int height, bool depth, bool mipmaps, bool multisample,
                vnRen::FBOTexture2D* shared);
    ~FBOResource() override;

    std::uint32_t getSize() const override { return size; }
    vnRen::Sampler2D* getSampler() const override;
    vnRen::FBOTexture2D* getFBOTexture() const { return fboTexture; }

    bool depth;
    bool mipmaps;
    bool multisample;
    vnRen::FBOTexture2D* fboTexture = nullptr;
    bool owns;
    std::uint32_t size = 0;
};

// The bytes of a frame-buffer texture: colour (a third more with mipmaps),
// depth, and a second colour buffer when multisampled.
std::uint32_t fboSize(int width, int height, bool depth, bool mipmaps, bool multisample);

class FBOKeyData : public Sampler2DKeyData {
public:
    using ResourceType = FBOResource;

    FBOKeyData(int w, int h, bool withDepth, bool withMipmaps, bool withMultisample)
        : Sampler2DKeyData(w, h), depth(withDepth), mipmaps(withMipmaps), multisample(withMultisample) {}

    bool hasSizeEstimate() const override { return true; }
    std::uint32_t getSizeEstimate() const override {
        return fboSize(width, height, depth, mipmaps, multisample);
    }

    bool depth;
    bool mipmaps;
    bool multisample;
};

using Sampler2DKey = vnKRCache::Key<Sampler2DKeyData>;
using TextureKey = vnKRCache::Key<TextureKeyData>;
using FBOKey = vnKRCache::Key<FBOKeyData>;

// Each bind locks the key and binds its GL object; the paired unbind
// unbinds and unlocks, so both must be called on the same key.
void bindSampler(const Sampler2DKey& key);
void unbindSampler(const Sampler2DKey& key);
// The key must name a frame-buffer entry.
void beginRenderToFBO(const Sampler2DKey& key);
void endRenderToFBO(const Sampler2DKey& key);

}  // namespace akGR
