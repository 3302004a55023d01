#pragma once

// A document's draw system: owner of its device context and offscreen
// frame-buffer pool, giver of item ids, keeper of one draw data per owner
// of draw items, and the list of render targets that form a frame. Texture
// and frame-buffer resources find the one published in the current call
// context and create their GL objects through its device context.

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Graphics/Scene/akGRResourceKeys.h"

namespace vnGeom {
class Camera;
}
namespace vnLinear {
struct Point2;
}

namespace akGR {

class DeviceContext;
class DrawData;
class RenderTarget;
class Scene;
class TextureRenderTarget;
struct HitRecord;
struct HitTestConfig;

class DrawSystem {
public:
    // No GL call: the device context is initialised by the first frame.
    DrawSystem();
    // Over a device context the caller owns, initialises and finalises.
    explicit DrawSystem(DeviceContext* borrowed);
    // Deletes the draw data still registered, then finalises an owned
    // device context: the GL context must be current.
    ~DrawSystem();
    DrawSystem(const DrawSystem&) = delete;
    DrawSystem& operator=(const DrawSystem&) = delete;

    DeviceContext* getDeviceContext() const;

    vn::Reference<Scene> getScene() const;
    // The previous scene, for the caller to set back.
    vn::Reference<Scene> setScene(const vn::Reference<Scene>& scene);

    FBOKey acquireFBO(int width, int height, bool depth, bool mipmaps, bool multisample);

    // The smallest id from 1 up not in use.
    int allocateId();
    // Whether the id was in use.
    bool releaseId(int id);

    // Null for an owner without draw data unless create is set.
    DrawData* getDrawData(const void* owner, bool create);
    // From the draw data's destructor.
    void forgetDrawData(const void* owner);

    void addRenderTarget(const vn::Reference<RenderTarget>& target, bool atFront);
    // Every occurrence.
    void removeRenderTarget(const vn::Reference<RenderTarget>& target);
    vn::Reference<RenderTarget> createRenderTarget();
    vn::Reference<TextureRenderTarget> createTextureRenderTarget(const FBOKey& key);

    // Sends beforeDraw, prepares the frame, draws every target in list
    // order, sends afterDraw. Not re-entrant.
    void draw();
    // The first frame's work: entry points, device context, buffer limits.
    // A target drawn outside draw (an offscreen picture) calls it first.
    void prepareFrame();
    void finish();

    // The items of the current scene under a window point of the camera's
    // viewport, in scene order, into records (emptied first). Returns the
    // nearest depth written, the largest float when none was. No GL call.
    float hitTest(const vnGeom::Camera& camera, const vnLinear::Point2& point, const HitTestConfig& config,
                  vn::vector<HitRecord>& records);
    // The records of hitTest alone, for callers that do not read the depth:
    // where they are certain without rasterising (a one-pixel map that one
    // item covers well clear of its edges and no other reaches), they are
    // made without the depth map.
    void hitTestRecords(const vnGeom::Camera& camera, const vnLinear::Point2& point,
                        const HitTestConfig& config, vn::vector<HitRecord>& records);

    vnRTB::SignalVoid beforeDraw;
    vnRTB::SignalVoid afterDraw;

private:
    class Impl;
    Impl* mImpl;
    bool mOwnsImpl = true;
};

// The draw system of the current call context, or null.
DrawSystem* currentDrawSystem();

}  // namespace akGR
