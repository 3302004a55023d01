#pragma once

// Where a frame draws: render targets (the screen, or an offscreen frame
// buffer) holding viewports, each a camera on a scene; the geometry a draw
// item draws; the transformer that places an item on demand; and the pass
// switches of the default scene.

#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRResourceKeys.h"

namespace vnGeom {
class CompactMesh;
struct BoundingBox;
}  // namespace vnGeom
namespace vnImage {
class Image;
}
namespace vnLinear {
struct AffineMatrix;
}

namespace akGR {

class DeviceContext;
class DrawSystem;
class Scene;
class Shader;

class Viewport : public vn::ReferenceCount {
public:
    Viewport(const vnGeom::Camera& camera, const vn::Reference<Scene>& scene);
    ~Viewport() override;

    vnGeom::Camera& getCamera() { return camera; }
    void setCamera(const vnGeom::Camera& value) { camera = value; }
    vn::Reference<Scene> getScene() const;
    void setEnabled(bool on) { enabled = on; }
    bool isEnabled() const { return enabled; }
    void log();

    vnGeom::Camera camera;
    vn::Reference<Scene> scene;
    bool enabled = true;
    vnString::IString name;
};

class RenderTarget : public vn::ReferenceCount {
public:
    RenderTarget() = default;
    ~RenderTarget() override;

    virtual void log();
    virtual void bind() {}
    virtual void unbind() {}
    virtual void prepare() {}
    // Sets the clear colour, clears when enabled, then leaves white as the clear colour.
    virtual void clear();

    void addViewport(Viewport* viewport);
    // The first occurrence; one not in the list is ignored.
    void removeViewport(const vn::Reference<Viewport>& viewport);
    // Binds, clears, draws each viewport's scene in list order, unbinds.
    void draw();

    vnString::IString name;
    vn::list<vn::Reference<Viewport>> viewports;
    bool clearEnabled = true;
    float clearColor[4] = {0, 0, 0, 0};
};

class TextureRenderTarget : public RenderTarget {
public:
    TextureRenderTarget(const FBOKey& key, DeviceContext* context);
    ~TextureRenderTarget() override;

    void log() override;
    void bind() override;
    void unbind() override;

    // Resizes the image to the frame buffer's size first when they differ.
    void readPixels(vn::Reference<vnImage::Image>& image);
    // Keeps the frame buffer in the cache between a render and its read-back.
    void lockTexture() { fboKey.lockResource(); }
    void unlockTexture() { fboKey.unlockResource(); }

    DeviceContext* deviceContext;
    FBOKey fboKey;
    bool bound = false;
    // The maker, whose frame preparation runs before the first bind, so a
    // picture taken before any frame has an initialised device context.
    DrawSystem* drawSystem = nullptr;
};

// Computes an item's transform each time it is asked.
class Transformer : public vn::ReferenceCount {
public:
    Transformer() = default;
    ~Transformer() override;
    virtual vnLinear::AffineMatrix getTransform() = 0;
};

class Geometry : public vn::ReferenceCount {
public:
    ~Geometry() override;

    virtual void getBoundingBox(vnGeom::BoundingBox& box) const = 0;
    virtual bool hasTriangles() const = 0;
    virtual bool hasLines() const = 0;
    virtual bool hasUVs() const = 0;
    // other is of this geometry's own class.
    virtual int compareSameClass(const Geometry& other) const = 0;

    // Different classes by a fixed per-class key, the same class by compareSameClass.
    static int compare(const Geometry& a, const Geometry& b);
};

// Final: the hit test knows it by its exact type.
class CompactMeshGeometry final : public Geometry {
public:
    explicit CompactMeshGeometry(const vn::Reference<vnGeom::CompactMesh>& value);
    ~CompactMeshGeometry() override;

    // Out of line: the header knows the mesh class by name only.
    vn::Reference<vnGeom::CompactMesh> getMesh() const;

    void getBoundingBox(vnGeom::BoundingBox& box) const override;
    bool hasTriangles() const override;
    bool hasLines() const override;
    bool hasUVs() const override;
    // By the mesh's address, so two wrappers of one mesh are equal.
    int compareSameClass(const Geometry& other) const override;

    vn::Reference<vnGeom::CompactMesh> mesh;
};

class SceneOptions {
public:
    enum { PassCount = 11 };

    SceneOptions();
    SceneOptions(const SceneOptions& other);
    SceneOptions& operator=(const SceneOptions& other);
    ~SceneOptions();

    void setPass(int index, bool on) { passes[index] = on; }
    bool getPass(int index) const { return passes[index]; }
    vn::Reference<Shader> getBackgroundShader() const;
    void setBackgroundShader(const vn::Reference<Shader>& shader);

    bool passes[PassCount];
    vn::Reference<Shader> background;
    float lineWidth = 2.0f;
};

}  // namespace akGR
