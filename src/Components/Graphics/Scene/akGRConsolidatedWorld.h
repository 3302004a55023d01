#pragma once

// The world that hands its items to the render engine's draw cache as draw
// objects and draws the cache's merged chunks with each material's shading
// algorithm.

#include <map>

#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRShadedDraw.h"
#include "Render/Engine/vnRenDrawCache.h"

namespace akGR {

class DrawObject;

class ConsolidatedWorld : public World {
public:
    ConsolidatedWorld();
    ~ConsolidatedWorld() override;
    ConsolidatedWorld(const ConsolidatedWorld&) = delete;
    ConsolidatedWorld& operator=(const ConsolidatedWorld&) = delete;

    // Items must have a compact-mesh geometry.
    void addItem(DrawItem* item) override;
    // Items the world does not hold are ignored by remove and update.
    void removeItem(DrawItem* item) override;
    // The item's algorithm is asked for again and its chunk rebuilt.
    void updateItem(DrawItem* item) override;
    void prepare(DeviceContext* deviceContext, vnRen::SceneContext* scene) override;
    // Draws every item with its material's algorithm: the item shader
    // function, the filter and the flag are not used.
    void draw(vnGeom::Camera& camera, DeviceContext* deviceContext, const ItemShaderFunction& shaderOf,
              const ItemFilter& filter, int keepDepthWrites) override;
    // Leaves the box as it is.
    void getBoundingBox(vnGeom::BoundingBox&, const ItemFilter&) override {}

    const vnRen::DrawChunkTable& getDrawCache() const { return drawCache; }
    DrawObject* findObject(DrawItem* item) const;

private:
    vnRen::SimpleCacheGroup* group;
    vnRen::DrawChunkTable drawCache;
    ShadedDrawContext shadedDrawContext;
    ShadedDraw shadedDraw;
    std::map<DrawItem*, DrawObject*> itemObjects;
};

}  // namespace akGR
