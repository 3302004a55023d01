#pragma once

// The world that keeps its items in a list and draws them one by one, each
// with the shader an item shader function chooses; translucent items go
// last, back to front. And the item shader functions scenes hand to it.

#include <cstdint>

#include "Base/vnReference.h"
#include "Graphics/Scene/akGRScene.h"

namespace vnLinear {
struct AffineMatrix;
}

namespace akGR {

class ListWorld : public World {
public:
    explicit ListWorld(bool sortTranslucent);
    ~ListWorld() override;
    ListWorld(const ListWorld&) = delete;
    ListWorld& operator=(const ListWorld&) = delete;

    void addItem(DrawItem* item) override;
    // Only items that were added.
    void removeItem(DrawItem* item) override;
    // Items are read afresh at every draw.
    void updateItem(DrawItem*) override {}
    void prepare(DeviceContext*, vnRen::SceneContext*) override {}
    // Consecutive items whose shaders share a program bind it once. Deferred
    // translucent items draw back faces first, then front faces.
    void draw(vnGeom::Camera& camera, DeviceContext* deviceContext, const ItemShaderFunction& shaderOf,
              const ItemFilter& filter, int keepDepthWrites) override;
    // Extends the box by the items the filter keeps; the unfiltered bounds
    // are cached until an item is added or removed.
    void getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) override;
    bool isEmpty() const;
    // Moves on whenever the unfiltered bounds may have changed, so a caller
    // can keep what it built from them.
    std::uint64_t boundsVersion() const;

private:
    class Impl;
    Impl* mImpl;
    bool mOwnsImpl = true;
};

// The texture matrix that maps the uv box (minU, minV)-(maxU, maxV) onto
// 0..1; an axis of zero extent keeps scale 1.
vnLinear::AffineMatrix uvBoxMatrix(double minU, double minV, double maxU, double maxV);

// Item shader functions: clones of the device context's standard shaders
// unless the item brings its own.
void itemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item);
void fadedItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item);
void flatItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item);
void hiddenItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item);
void shadowCasterShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item);
void solidRedItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item);

}  // namespace akGR
