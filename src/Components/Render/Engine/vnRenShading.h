#pragma once

// The contract between the shaded draw and the application's materials: a
// shading algorithm names the passes that draw one kind of material, a pass
// is one GL program with hooks around every frame, chunk, object and mesh,
// and the two contexts carry what a draw in progress needs.

#include "Base/vnList.h"
#include "Base/vnString.h"

namespace vnGeom {
class Camera;
class CompactMesh;
}  // namespace vnGeom

namespace vnRen {

class DeviceContext;
class DrawChunk;
class DrawObject;
class MeshAttribute;
class SceneContext;
class ShadedDrawContext;

class ShadingPass {
public:
    ShadingPass() = default;
    virtual ~ShadingPass() = default;

    virtual void beginPass() = 0;
    // False skips the pass's draws this time; endPass follows at once.
    virtual bool wantDraw() { return true; }
    virtual void endPass() = 0;
    virtual void preFrame(SceneContext* scene) { (void)scene; }
    virtual void preChunk(DrawChunk& chunk) { (void)chunk; }
    virtual void postChunk(DrawChunk& chunk) { (void)chunk; }
    // chunk may be null for an object drawn outside any chunk.
    virtual void preObject(DrawChunk* chunk, DrawObject* object, int index) {
        (void)chunk, (void)object, (void)index;
    }
    virtual void postObject(DrawChunk* chunk, int index) { (void)chunk, (void)index; }
    virtual void preMesh(const vnGeom::CompactMesh& mesh) { (void)mesh; }
    virtual void postMesh(const vnGeom::CompactMesh& mesh) { (void)mesh; }
    // Appends the vertex attributes the program reads, with their locations.
    virtual void getAttributes(DeviceContext* deviceContext, vn::list<MeshAttribute>& attributes) = 0;
    // The fraction of a mesh's triangles to draw.
    virtual float stride() { return 1.0f; }
};

class ShadingAlg {
public:
    ShadingAlg() = default;
    virtual ~ShadingAlg() = default;
    ShadingAlg(const ShadingAlg&) = delete;
    ShadingAlg& operator=(const ShadingAlg&) = delete;

    // Whether objects of both algorithms may share a chunk.
    virtual bool equals(const ShadingAlg* other) const = 0;
    // A strict weak order over algorithms.
    virtual bool less(const ShadingAlg* other) const = 0;
    virtual bool isMultiPass() const = 0;
    // The pass iteration: reset, then while hasPass, getPass and nextPass.
    virtual bool hasPass() const = 0;
    virtual void nextPass() = 0;
    virtual ShadingPass* getPass() = 0;
    virtual void reset(ShadedDrawContext* context) = 0;
    virtual bool hasTransparency() const = 0;
    virtual bool hasPerObjectShading() const = 0;
    virtual bool hasShaderGlow() const = 0;
    virtual bool isHiddenGlowSource() const = 0;
    virtual bool doubleSided() const { return true; }

    vnString::CString name;
};

struct ShadingAlgLess {
    bool operator()(const ShadingAlg* a, const ShadingAlg* b) const { return a->less(b); }
};

// What the application's passes need of a frame; the engine reads nothing.
class SceneContext {
public:
    virtual ~SceneContext() = default;
};

class ShadedDrawContext {
public:
    ShadedDrawContext() = default;
    virtual ~ShadedDrawContext() {
        mDeviceContext = nullptr;
        mCamera = nullptr;
    }

    void setDeviceContext(DeviceContext* deviceContext) { mDeviceContext = deviceContext; }
    DeviceContext* getDeviceContext() const { return mDeviceContext; }
    void setCamera(vnGeom::Camera* camera) { mCamera = camera; }
    vnGeom::Camera* getCamera() const { return mCamera; }

private:
    DeviceContext* mDeviceContext = nullptr;
    vnGeom::Camera* mCamera = nullptr;
};

}  // namespace vnRen
