/*
 * Locks a cube map's cache entry before binding it, and unbinds before unlocking, so the entry
 * stays locked while in use.
 */
#include "Graphics/Scene/akGRCubeMapKey.h"

#include "Render/GL/vnGL.h"

namespace akGR {

CubeMapResource::~CubeMapResource() {
    // A texture name that was not created is left alone.
    if (cubeMap.created) vnGL::glDeleteTextures(1, &cubeMap.name);
}

void bindCubeMap(const CubeMapKey& key) {
    key.lockResource();
    if (vn::Reference<CubeMapResource> resource = key.access()) resource->cubeMap.bind();
}

void unbindCubeMap(const CubeMapKey& key) {
    if (vn::Reference<CubeMapResource> resource = key.access()) resource->cubeMap.unbind();
    key.unlockResource();
}

}  // namespace akGR
