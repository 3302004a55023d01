#pragma once

// Cube-map textures as entries of the resource cache. What a cube map holds
// and how its faces are uploaded belongs to each key-data class; the bind
// pair locks the entry while it is bound, as for 2D samplers.

#include "Render/Engine/vnRenFBOTexture.h"
#include "Support/vnKRCache.h"

namespace akGR {

class CubeMapResource : public vnKRCache::Resource {
public:
    explicit CubeMapResource(std::uint32_t bytes) : size(bytes) {}
    ~CubeMapResource() override;

    std::uint32_t getSize() const override { return size; }

    vnRen::CubeMapTexture cubeMap;
    std::uint32_t size;
};

class CubeMapKeyData : public vnKRCache::KeyData {
public:
    using ResourceType = CubeMapResource;
};

using CubeMapKey = vnKRCache::Key<CubeMapKeyData>;

// Locks the entry and binds its cube map; the paired unbind undoes both.
void bindCubeMap(const CubeMapKey& key);
void unbindCubeMap(const CubeMapKey& key);

}  // namespace akGR
