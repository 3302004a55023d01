#pragma once

// Turns the display's item tree into draw items of the document's draw
// system. Each 2D view gets a scene and a viewport aimed by its absolute
// camera; the screen part is drawn by a render target of its own after the
// document's, without clearing; views shown inside 3D (and 3D views) are
// first drawn into frame buffers by render targets queued at the front in
// the frames in which they changed.

#include <memory>
#include <unordered_map>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Graphics/Scene/akGRResourceKeys.h"

namespace akGR {
class DrawSystem;
class HitFilter;
class RenderTarget;
class Scene;
class TextureRenderTarget;
class Viewport;
}  // namespace akGR
namespace vnLinear {
struct Point2;
}

namespace akHUD {

class Item;
class Object3d;
class View2d;
class ViewBoxes;
struct HitItem;

class DrawAlg {
public:
    struct DrawData {
        View2d* view = nullptr;
        vn::Reference<akGR::Viewport> viewport;
        vnRTB::Connection* removal = nullptr;
        vn::Reference<akGR::RenderTarget> attached;
        vn::Reference<akGR::TextureRenderTarget> rasterTarget;
        vn::Reference<akGR::Scene> rasterScene;
        akGR::FBOKey frameBuffer;
        // The view's absolute camera as a hit test last worked it out,
        // good while no display tree has changed since (hitCameraCount).
        vnGeom::Camera hitCamera;
        unsigned long hitCameraCount = 0;
        bool hitCameraKept = false;
    };
    class DrawTraversalState;

    // Allocates the draw id and joins the draw system's frame.
    explicit DrawAlg(akGR::DrawSystem* drawSystem);
    ~DrawAlg();
    DrawAlg(const DrawAlg&) = delete;
    DrawAlg& operator=(const DrawAlg&) = delete;

    void setRoot(Item* root);
    Item* getRoot() const { return mRoot; }
    int getDrawId() const { return mDrawId; }
    akGR::DrawSystem* getDrawSystem() const { return mDrawSystem; }
    const vn::Reference<akGR::RenderTarget>& getScreenTarget() const { return mScreen; }
    // Null for a view no pass has met.
    DrawData* findDrawData(View2d* view) const;

    // The emission pass: what changed since the last frame emits again.
    void draw();
    void onPreDraw();
    void onPostDraw();
    void onViewRemoved(View2d* view);

    // The items and parts under a window point, topmost first.
    void hitTest(const vnLinear::Point2& point, vn::vector<HitItem>& hits);

private:
    friend class RasterTraversalState;

    DrawData* drawDataFor(View2d* view);
    void destroyDrawData(View2d* view);
    // Creates the frame buffer and what draws into it when missing or when
    // the view's whole-pixel size changed.
    void ensureRaster(DrawData* data);
    void emitView(View2d* view);
    void emitObject(Object3d* object);
    const vnGeom::Camera& hitCameraOf(DrawData* data);
    // traced: whether the hit channel is on, asked once by the caller.
    void hitTestView2d(const vnLinear::Point2& point, Item* root, vn::vector<HitItem>& hits, bool traced);
    void hitTestView3d(const vnLinear::Point2& point, View2d* view, vn::vector<HitItem>& hits);

    vnRTB::Client mSubscriptions;
    akGR::DrawSystem* mDrawSystem;
    Item* mRoot = nullptr;
    int mDrawId = -1;
    // Looked up at every view a hit test meets: hashed.
    std::unordered_map<View2d*, std::unique_ptr<DrawData>> mDrawData;
    vn::Reference<akGR::RenderTarget> mScreen;
    vn::Reference<DrawTraversalState> mDrawState;
    vn::Reference<akGR::HitFilter> mIdFilter;
    // Every hit test's configuration: one pixel, items of the draw id.
    akGR::HitTestConfig mHitConfig;
    // The boxes of the root's views, kept between hit tests.
    std::unique_ptr<ViewBoxes> mViewBoxes;
    // The records of the view under test, kept so that a hit test does not
    // allocate them; read before any hit test nested in it.
    vn::vector<akGR::HitRecord> mHitRecords;
};

}  // namespace akHUD
