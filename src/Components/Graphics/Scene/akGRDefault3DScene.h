#pragma once

// The scene of a document's 3D view: it sorts each item into a world or a
// list by draw pass, layer, item property, geometry, transformer and the
// drawn-separately flag, and draws a frame as background, shadowed ground,
// worlds, lines, see-through passes and overlay, each behind a switch of
// its scene options.

#include "Base/vnReference.h"
#include "Graphics/Scene/akGRResourceKeys.h"
#include "Graphics/Scene/akGRScene.h"

namespace akGR {

class SceneOptions;

class Default3DScene : public Scene {
public:
    // Switch indices of the scene options.
    enum Pass {
        kBackground = 0,
        kGroundShadow = 1,
        kSoftShadow = 2,
        kMainWorlds = 3,
        kLines = 4,
        kThirdWorld = 5,
        kSeparateItems = 6,
        kLayerOneItems = 8,
        kTransformerItems = 9,
        kOverlay = 10,
    };

    // A consolidate other than 0 gives a main world that merges its items
    // into chunks and draws them with their materials' algorithms.
    Default3DScene(int consolidate, DeviceContext* context, const SceneOptions& options);
    ~Default3DScene() override;
    Default3DScene(const Default3DScene&) = delete;
    Default3DScene& operator=(const Default3DScene&) = delete;

    // Takes effect with the next frame.
    SceneOptions& getSceneOptions();
    void setSceneOptions(const SceneOptions& options);

    void itemChanged(DrawItem* item, int change) override;
    // Leaves blending on (source alpha, one minus source alpha), culling
    // off, depth test and writes on with less-or-equal.
    void draw(vnGeom::Camera& camera) override;
    const vn::list<DrawItem*>& getItems() const override;
    // Always contains the origin; without a filter also the ground.
    void getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) override;
    std::uint64_t boundsStamp() const override;

    // The ground of the last refresh: half extents along x and y, height;
    // and the height of the shadow camera's eye.
    double getGroundHalfWidth() const;
    double getGroundHalfDepth() const;
    double getGroundZ() const;
    double getShadowEyeHeight() const;
    // The buffer the ground samples now (blurred or not); empty before.
    FBOKey getShadowTexture() const;

private:
    class Impl;
    Impl* mImpl;
    bool mOwnsImpl = true;
};

// Rejects items that cast no shadow: an item property other than 0, or no triangles.
bool shadowCasterFilter(const DrawItem* item);
// Rejects items neither drawn separately nor on layer 1.
bool seeThroughFilter(const DrawItem* item);

}  // namespace akGR
