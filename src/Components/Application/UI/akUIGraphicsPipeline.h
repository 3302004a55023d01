#pragma once

// The drawing set-up of a document's view on its draw system: the screen's
// render target "Document", the 3D scene "Data Model" that shows the data
// model, and the viewport through which the document's camera looks at it.
// The pipeline makes its scene the draw system's current one and puts its
// target first in the draw system's frame.

#include <cstdint>

#include "Base/vnReference.h"

namespace akGR {
class Default3DScene;
class DrawSystem;
class RenderTarget;
class SceneOptions;
class Viewport;
}  // namespace akGR
namespace vnGeom {
class Camera;
struct BoundingBox;
}  // namespace vnGeom

namespace akUI {

class GraphicsPipeline {
public:
    // The draw system is the caller's and outlives the pipeline.
    explicit GraphicsPipeline(akGR::DrawSystem* drawSystem);
    // Takes the target out of the draw system's frame.
    virtual ~GraphicsPipeline();
    GraphicsPipeline(const GraphicsPipeline&) = delete;
    GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;

    // The scene's pass switches, background and line width; a change
    // shows from the next frame on.
    akGR::SceneOptions& getSceneOptions();
    void setSceneOptions(const akGR::SceneOptions& options);
    // The bounds of the draw system's current scene, over all its items.
    void getSceneBounds(vnGeom::BoundingBox& box);
    // The current scene's stamp for those bounds (akGR::Scene::boundsStamp).
    std::uint64_t sceneBoundsStamp() const;
    // Copied into the viewport; the document does this before each frame.
    void setCamera(const vnGeom::Camera& camera);

    akGR::DrawSystem* getDrawSystem() const { return mDrawSystem; }
    akGR::Default3DScene* getScene() const { return mScene.get(); }
    akGR::RenderTarget* getRenderTarget() const { return mRenderTarget.get(); }
    akGR::Viewport* getViewport() const { return mViewport.get(); }

private:
    akGR::DrawSystem* mDrawSystem;
    vn::Reference<akGR::Default3DScene> mScene;
    vn::Reference<akGR::RenderTarget> mRenderTarget;
    vn::Reference<akGR::Viewport> mViewport;
};

}  // namespace akUI
