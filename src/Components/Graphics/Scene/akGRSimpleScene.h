#pragma once

// A ready-made scene: a plain list of its items drawn through a list world
// with blending on, culling off and, when asked, depth testing.

#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Graphics/Scene/akGRScene.h"

namespace vnRen {
class BlendState;
class DepthStencilState;
class RasterizerState;
}  // namespace vnRen

namespace akGR {

class ListWorld;

class SimpleScene : public Scene {
public:
    SimpleScene(DeviceContext* context, bool depthEnabled);
    ~SimpleScene() override;
    SimpleScene(const SimpleScene&) = delete;
    SimpleScene& operator=(const SimpleScene&) = delete;

    // An item added twice is listed twice; a removal drops every entry.
    void itemChanged(DrawItem* item, int change) override;
    // Leaves depth testing and writing on whatever the scene's own setting.
    void draw(vnGeom::Camera& camera) override;
    const vn::list<DrawItem*>& getItems() const override { return items; }
    void getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) override;

    vn::list<DrawItem*> items;
    vn::Reference<ListWorld> world;
    vnRen::BlendState* blendState;
    vnRen::DepthStencilState* depthState;
    vnRen::RasterizerState* rasterizerState;
    bool depthEnabled;
};

}  // namespace akGR
