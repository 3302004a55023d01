/*
 * Runs the drawing of one target: draw binds it, clears it, passes each enabled viewport's camera
 * to that viewport's scene and unbinds. An offscreen target plugs a cached frame buffer into the
 * same sequence; its key stays locked from bind to unbind, and the picture can be read back
 * through that key. The rest serves the scenes: an ordering of geometries by class and then by
 * mesh, a few mesh queries, and the copying of scene options.
 */
#include "Graphics/Scene/akGRRenderTarget.h"

#include <cstdint>
#include <typeindex>

#include "Base/vnImage.h"
#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRShader.h"
#include "Render/Engine/vnRenFBOTexture.h"
#include "Render/GL/vnGL.h"
#include "Support/akDebug.h"

namespace akGR {

namespace {
constexpr int kDrawChannel = 37;
}

Viewport::Viewport(const vnGeom::Camera& value, const vn::Reference<Scene>& drawn)
    : camera(value), scene(drawn) {}

Viewport::~Viewport() = default;

vn::Reference<Scene> Viewport::getScene() const { return scene; }

void Viewport::log() {
    akSupport::DebugScope scope("log", kDrawChannel);
    scope.print("View: %s", name.asCString());
}

RenderTarget::~RenderTarget() = default;

void RenderTarget::log() {
    akSupport::DebugScope scope("log", kDrawChannel);
    scope.print("RenderTarget: %s", name.asCString());
}

void RenderTarget::clear() {
    vnGL::glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    if (clearEnabled) vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    vnGL::glClearColor(1, 1, 1, 1);
}

// The list takes a counted reference and does not look for duplicates, so a viewport added twice
// is drawn twice and needs two removals. It must not be null, because draw calls log on each entry
// unchecked.
void RenderTarget::addViewport(Viewport* viewport) { viewports.push_back(vn::Reference<Viewport>(viewport)); }

void RenderTarget::removeViewport(const vn::Reference<Viewport>& viewport) {
    // Compare by address first: the argument may be the list's own entry.
    Viewport* wanted = viewport.get();
    for (auto it = viewports.begin(); it != viewports.end(); ++it) {
        if (it->get() == wanted) {
            viewports.erase(it);
            return;
        }
    }
}

void RenderTarget::draw() {
    akSupport::DebugScope scope("draw", kDrawChannel);
    scope.print("Begin RenderTarget draw");
    log();
    // The base bind and unbind do nothing, so a plain RenderTarget draws into whichever frame
    // buffer is current. bind has to precede clear, which acts on the bound buffer.
    bind();
    clear();
    for (auto it = viewports.begin(); it != viewports.end(); ++it) {
        // A reference of its own keeps the viewport alive until its scene has drawn.
        vn::Reference<Viewport> viewport = *it;
        viewport->log();
        // The scene gets the viewport's own camera by reference, so changes it makes there persist
        // into the next frame.
        if (viewport->isEnabled() && viewport->scene) viewport->scene->draw(viewport->camera);
    }
    unbind();
    {
        akSupport::DebugScope end("draw", kDrawChannel);
        end.print("End RenderTarget draw\n");
    }
}

TextureRenderTarget::TextureRenderTarget(const FBOKey& key, DeviceContext* context)
    : deviceContext(context), fboKey(key) {}

TextureRenderTarget::~TextureRenderTarget() = default;

void TextureRenderTarget::log() {
    akSupport::DebugScope scope("log", kDrawChannel);
    scope.print("TexureRenderTarget: %s", name.asCString());
}

void TextureRenderTarget::bind() {
    akSupport::DebugScope scope("bind", kDrawChannel);
    scope.print("TextureRenderTarget bind");
    if (drawSystem) drawSystem->prepareFrame();
    beginRenderToFBO(Sampler2DKey(fboKey));
    bound = true;
}

void TextureRenderTarget::unbind() {
    akSupport::DebugScope scope("unbind", kDrawChannel);
    scope.print("TextureRenderTarget unbind");
    endRenderToFBO(Sampler2DKey(fboKey));
    bound = false;
}

void TextureRenderTarget::readPixels(vn::Reference<vnImage::Image>& image) {
    // A null image or an empty key leaves the image untouched. unbind has released its lock by
    // now; calling lockTexture before the draw keeps access from having to make a new frame buffer
    // without the picture.
    if (!image || !fboKey.data()) return;
    const int w = fboKey->width;
    const int h = fboKey->height;
    if (image->getWidth() != w || image->getHeight() != h) image->resize(w, h);
    vn::Reference<FBOResource> resource = fboKey.access();
    if (resource && resource->getFBOTexture())
        resource->getFBOTexture()->readPixels(0, 0, w, h, image->rawData());
}

Transformer::~Transformer() = default;

Geometry::~Geometry() = default;

int Geometry::compare(const Geometry& a, const Geometry& b) {
    // typeid sees the dynamic class. The type_index order holds within one run but may differ in
    // the next, so it must not be stored. Equal types also make the downcast in compareSameClass
    // valid.
    const std::type_index ka(typeid(a));
    const std::type_index kb(typeid(b));
    if (ka != kb) return ka < kb ? -1 : 1;
    return a.compareSameClass(b);
}

CompactMeshGeometry::CompactMeshGeometry(const vn::Reference<vnGeom::CompactMesh>& value) : mesh(value) {}

CompactMeshGeometry::~CompactMeshGeometry() = default;

vn::Reference<vnGeom::CompactMesh> CompactMeshGeometry::getMesh() const { return mesh; }

void CompactMeshGeometry::getBoundingBox(vnGeom::BoundingBox& box) const {
    // A mesh with no vertices array yields a default box instead of being asked for its bounds.
    box = mesh->getVertices() ? mesh->getBoundingBox() : vnGeom::BoundingBox();
}

bool CompactMeshGeometry::hasTriangles() const { return mesh->hasFaces(); }

bool CompactMeshGeometry::hasLines() const { return mesh->hasLines(); }

bool CompactMeshGeometry::hasUVs() const {
    const vnGeom::MeshAttributes* uvs = mesh->findArray(vnString::CString("uvs"));
    return uvs && uvs->getNumComponents() == 2;
}

int CompactMeshGeometry::compareSameClass(const Geometry& other) const {
    // Integers are compared because < on pointers to unrelated objects has no guaranteed order.
    const auto mine = reinterpret_cast<std::uintptr_t>(mesh.get());
    const auto theirs =
        reinterpret_cast<std::uintptr_t>(static_cast<const CompactMeshGeometry&>(other).mesh.get());
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

SceneOptions::SceneOptions() {
    for (bool& pass : passes) pass = true;
}

// The copy shares the background shader by reference; it does not clone it.
SceneOptions::SceneOptions(const SceneOptions& other)
    : background(other.background), lineWidth(other.lineWidth) {
    for (int i = 0; i < PassCount; ++i) passes[i] = other.passes[i];
}

SceneOptions& SceneOptions::operator=(const SceneOptions& other) {
    if (this == &other) return *this;
    for (int i = 0; i < PassCount; ++i) passes[i] = other.passes[i];
    background = other.background;
    lineWidth = other.lineWidth;
    return *this;
}

SceneOptions::~SceneOptions() = default;

vn::Reference<Shader> SceneOptions::getBackgroundShader() const { return background; }

void SceneOptions::setBackgroundShader(const vn::Reference<Shader>& shader) { background = shader; }

}  // namespace akGR
