/*
 * Keeps a list of draw items and renders it in two stages: opaque items in list order, then
 * translucent ones from far to near, two passes apiece. The caller passes a function that picks
 * the shader for an item, and the free functions here have that shape, from full appearance to
 * flat, faded or shadow looks. The shader bound last is carried from one item to the next so that
 * a shared program need not be rebound, and the end of a draw releases it. The joint bounds of the
 * items are cached until the list changes.
 */
#include "Graphics/Scene/akGRListWorld.h"

#include <algorithm>
#include <list>
#include <unordered_map>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Graphics/akMATMaterial.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGL.h"

namespace akGR {

namespace {

enum { kModelView = 0, kProjection = 1, kTexture = 2 };

// Only the alpha of the item's colour counts; transparency in an image or a material does not make
// an item translucent here.
bool translucent(DrawItem& item) { return item.getColor().alpha < 1.0f; }

// The item's geometry box in world coordinates; not valid when it has none.
vnGeom::BoundingBox worldBox(DrawItem& item) {
    vnGeom::BoundingBox box;
    if (!item.geometry) return box;
    item.geometry->getBoundingBox(box);
    // An invalid box has no extent to place, so it is handed back untransformed and getBoundingBox
    // skips it.
    if (box.isValid()) box.transform(item.getTransform());
    return box;
}

// Stretches the mesh's own range of texture coordinates over the unit square. Geometry that is
// absent or of another kind, a mesh without faces, and missing, empty or one-component coordinates
// all give the default matrix, as does a range that already is 0 to 1.
vnLinear::AffineMatrix textureMatrixOf(const DrawItem& item) {
    const auto* geometry = dynamic_cast<const CompactMeshGeometry*>(item.geometry.get());
    if (!geometry || !geometry->mesh->hasFaces()) return vnLinear::AffineMatrix();
    vnGeom::MeshAttributes* uvs = geometry->mesh->findArray(vnString::CString("uvs"));
    if (!uvs || uvs->getNumComponents() < 2 || uvs->getNumElements() == 0) return vnLinear::AffineMatrix();
    const vnLinear::Box2 box = uvs->getBounds2d();
    if (box.min.x == 0 && box.min.y == 0 && box.max.x == 1 && box.max.y == 1) return vnLinear::AffineMatrix();
    return uvBoxMatrix(box.min.x, box.min.y, box.max.x, box.max.y);
}

bool hasKeyData(const DrawItem& item) { return item.imageKey.data() || item.samplerKey.data(); }

// Leaves out null when no standard shader comes back; drawItem then draws nothing for the item.
void solidClone(vn::Reference<Shader>& out, DeviceContext* deviceContext, const vnUtil::Color& color,
                float opacity) {
    out = deviceContext->getStandardShader(DeviceContext::kSolidColorShader);
    if (auto* solid = static_cast<SolidColorShader*>(out.get())) {
        solid->setColor(color.red, color.green, color.blue, color.alpha);
        solid->opacity = opacity;
    }
}

// The returned pointer is borrowed from out and lasts only as long as a reference holds the
// shader; it is null when out is.
UVTextureShader* textureClone(vn::Reference<Shader>& out, DeviceContext* deviceContext,
                              const vnUtil::Color& color, float opacity) {
    out = deviceContext->getStandardShader(DeviceContext::kUVTextureShader);
    auto* texture = static_cast<UVTextureShader*>(out.get());
    if (texture) {
        texture->setColor(color.red, color.green, color.blue, color.alpha);
        texture->opacity = opacity;
    }
    return texture;
}

// The first match wins: the item's own shader, then a texture material, then image or sampler
// keys, then plain colour. A null fixedOpacity means the caller wants the item's normal look.
void itemShaderWithOpacity(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item,
                           const float* fixedOpacity) {
    const vnUtil::Color& color = item->getColor();
    if (item->shader) {
        out = item->shader;
        // This writes to the item's own shader object, not to a copy, so the value outlasts the
        // draw. Setting it on every call is what brings the normal opacity back after a faded
        // pass, and it overwrites an opacity set elsewhere.
        out->opacity = fixedOpacity ? *fixedOpacity : color.alpha;
        return;
    }
    if (item->material && item->material->kind() == akMAT::Material::kTexture) {
        const auto& material = static_cast<const akMAT::Texture&>(*item->material);
        if (UVTextureShader* shader =
                textureClone(out, deviceContext, color, fixedOpacity ? *fixedOpacity : color.alpha))
            shader->setImage(material.getImageKey());
        return;
    }
    // The item's alpha still reaches the shader through the colour, so the default opacity is a
    // neutral 1. No image is set on this path because drawItem binds the item's keys itself.
    const float opacity = fixedOpacity ? *fixedOpacity : 1.0f;
    if (hasKeyData(*item))
        textureClone(out, deviceContext, color, opacity);
    else
        solidClone(out, deviceContext, color, opacity);
}

bool flatTextured(const DrawItem& item) {
    return item.geometry && item.geometry->hasUVs() && hasKeyData(item);
}

}  // namespace

// Maps minU to 0 and maxU to 1, and likewise for V. For U from 2 to 4 the scale is 0.5 and the
// offset -2 × 0.5 = -1, so u = 3 lands on 0.5. The offset sits in row 3 and is already scaled,
// since it is added after the scaling.
vnLinear::AffineMatrix uvBoxMatrix(double minU, double minV, double maxU, double maxV) {
    // A range of zero extent keeps scale 1 rather than dividing by zero.
    const double su = maxU > minU ? 1.0 / (maxU - minU) : 1.0;
    const double sv = maxV > minV ? 1.0 / (maxV - minV) : 1.0;
    vnLinear::AffineMatrix m;
    m.m[0][0] = su;
    m.m[1][1] = sv;
    if (minU != 0 || minV != 0) {
        m.m[3][0] = -minU * su;
        m.m[3][1] = -minV * sv;
    }
    return m;
}

void itemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item) {
    itemShaderWithOpacity(out, deviceContext, item, nullptr);
}

void fadedItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item) {
    const float faded = 0.25f;
    itemShaderWithOpacity(out, deviceContext, item, &faded);
}

// Passes over the item's own shader and material. A key alone is not enough for the textured form:
// the geometry must have texture coordinates too.
void flatItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item) {
    if (flatTextured(*item))
        textureClone(out, deviceContext, item->getColor(), 1);
    else
        solidClone(out, deviceContext, item->getColor(), 1);
}

// A textured item is tinted black while an untextured one keeps its colour; both get opacity 0.25.
void hiddenItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem* item) {
    if (flatTextured(*item))
        textureClone(out, deviceContext, vnUtil::Color{0, 0, 0, 1}, 0.25f);
    else
        solidClone(out, deviceContext, item->getColor(), 0.25f);
}

void shadowCasterShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem*) {
    solidClone(out, deviceContext, vnUtil::Color{0, 0, 0, 1}, 0.63f);
}

void solidRedItemShader(vn::Reference<Shader>& out, DeviceContext* deviceContext, DrawItem*) {
    solidClone(out, deviceContext, vnUtil::Color{1, 0, 0, 1}, 1);
}

class ListWorld::Impl {
public:
    void drawItem(vnGeom::Camera& camera, DeviceContext* deviceContext, DrawItem& item,
                  const ItemShaderFunction& shaderOf);

    std::list<DrawItem*> items;
    // List iterators stay valid while other nodes come and go, so removeItem can erase a node
    // without searching. A vector would not allow this.
    std::unordered_map<DrawItem*, std::list<DrawItem*>::iterator> itemNodes;
    // addItem and removeItem clear this; the cached box shows the items as they stood when it was
    // computed.
    bool boundsValid = false;
    // Only ever counts up, so a caller can keep the number and compare it later to learn whether
    // the list has changed.
    std::uint64_t boundsVersion = 0;
    // The items' own bounds, from an empty box: the caller's box is never cached.
    vnGeom::BoundingBox cachedBounds;
    // The shader whose program is bound now. The reference keeps it alive until it is unbound,
    // even if its item has moved on to another.
    vn::Reference<Shader> currentShader;
    // When false, translucent items are drawn in list order among the others, in one pass and
    // without the culling set up for sorted ones.
    bool sortTranslucent = true;
};

void ListWorld::Impl::drawItem(vnGeom::Camera& camera, DeviceContext* deviceContext, DrawItem& item,
                               const ItemShaderFunction& shaderOf) {
    // Returning before any state is touched keeps the push and pop of the matrix stack balanced.
    if (!item.visible || !item.drawEnabled) return;
    vnRen::StateMachine& machine = *deviceContext->getStateMachine();
    machine.setMatrixMode(kModelView);
    machine.pushMatrix();
    // The view matrix loaded by draw lies beneath; the pop at the end brings it back for the next
    // item.
    machine.multMatrix(item.getTransform());
    machine.setMatrixMode(kTexture);
    machine.loadMatrix(textureMatrixOf(item));
    // The texture matrix is replaced for each item and so needs no pop. The mode must return to
    // model-view here, or the final popMatrix would act on the wrong stack.
    machine.setMatrixMode(kModelView);

    Sampler2DKey sampler;
    // The image key wins when an item has both keys.
    if (item.imageKey.data())
        sampler = Sampler2DKey(TextureKey::create(item.imageKey, false));
    else if (item.samplerKey.data())
        sampler = item.samplerKey;
    if (sampler) bindSampler(sampler);

    vn::Reference<Shader> shader;
    shaderOf(shader, deviceContext, &item);
    if (shader) {
        if (currentShader) {
            // When sharing succeeds, the new shader takes over the bound program with neither an
            // unbind nor a bind. Otherwise the old one must be unbound before the new one is
            // bound.
            if (!shader->shareProgram(*currentShader)) {
                currentShader->unbind();
                shader->bind(*deviceContext);
            }
        } else {
            shader->bind(*deviceContext);
        }
        currentShader = shader;
        const vn::list<vnRen::MeshAttribute>& attributes = shader->getAttributes(*deviceContext);
        bindGeometryAttributes(item.geometry, attributes);
        // Must follow the matrix set-up above: a shader such as LambertShader reads the current
        // model-view and projection from the state machine.
        shader->setUniforms(camera, *deviceContext);
        drawGeometry(item.geometry);
        shader->restoreState();
        unbindGeometryAttributes(item.geometry, attributes);
    }

    if (sampler) unbindSampler(sampler);
    machine.popMatrix();
}

ListWorld::ListWorld(bool sortTranslucent) : mImpl(new Impl) { mImpl->sortTranslucent = sortTranslucent; }

ListWorld::~ListWorld() {
    if (mOwnsImpl) delete mImpl;
}

// The list holds a plain pointer and does not own the item, so the item must be removed before it
// is destroyed. It must not be in the list already, as the map has room for one node per item.
void ListWorld::addItem(DrawItem* item) {
    mImpl->items.push_back(item);
    mImpl->itemNodes[item] = std::prev(mImpl->items.end());
    mImpl->boundsValid = false;
    ++mImpl->boundsVersion;
}

void ListWorld::removeItem(DrawItem* item) {
    auto found = mImpl->itemNodes.find(item);
    // Removing an unknown item changes nothing and leaves the version as it was.
    if (found == mImpl->itemNodes.end()) return;
    mImpl->items.erase(found->second);
    mImpl->itemNodes.erase(found);
    mImpl->boundsValid = false;
    ++mImpl->boundsVersion;
}

bool ListWorld::isEmpty() const { return mImpl->items.empty(); }

std::uint64_t ListWorld::boundsVersion() const { return mImpl->boundsVersion; }

namespace {

constexpr size_t kDrawsBetweenFinishes = 256;

}  // namespace

void ListWorld::draw(vnGeom::Camera& camera, DeviceContext* deviceContext, const ItemShaderFunction& shaderOf,
                     const ItemFilter& filter, int keepDepthWrites) {
    Impl& d = *mImpl;
    if (d.items.empty()) return;
    vnRen::StateMachine& machine = *deviceContext->getStateMachine();
    vnLinear::ProjMatrix projection;
    camera.getProjectionMatrix(projection);
    const vnLinear::AffineMatrix view = camera.getViewMatrix();
    machine.setMatrixMode(kProjection);
    machine.loadMatrix(projection);
    machine.setMatrixMode(kModelView);
    machine.loadMatrix(view);

    struct Deferred {
        DrawItem* item;
        double z;
    };
    std::vector<Deferred> deferred;
    // A software driver gathers a frame's draws, vertices and all, until the
    // frame ends: a scene of thousands of items (a slice each) would hold
    // them all at once. Finishing every few hundred draws bounds that.
    size_t drawn = 0;
    // Both loops share the counter. With 600 items drawn, it finishes after the 256th and the
    // 512th; a translucent item counts once despite its two passes.
    const auto finishEvery = [&drawn] {
        if (++drawn % kDrawsBetweenFinishes == 0) vnGL::glFinish();
    };
    for (DrawItem* item : d.items) {
        // A filter returns true to leave an item out; an empty filter keeps them all.
        if (filter && filter(item)) continue;
        if (d.sortTranslucent && translucent(*item)) {
            vnGeom::BoundingBox box;
            if (item->geometry) item->geometry->getBoundingBox(box);
            vnLinear::Point centre{(box.min[0] + box.max[0]) * 0.5, (box.min[1] + box.max[1]) * 0.5,
                                   (box.min[2] + box.max[2]) * 0.5};
            vnLinear::Point placed, eye;
            item->getTransform().transformPoint(placed, centre);
            view.transformPoint(eye, placed);
            deferred.push_back({item, eye.z});
            continue;
        }
        d.drawItem(camera, deviceContext, *item, shaderOf);
        finishEvery();
    }

    if (!deferred.empty()) {
        // With depth writes off, translucent surfaces cannot hide one another, yet are still
        // tested against the depth the opaque items left.
        if (!keepDepthWrites) vnGL::glDepthMask(GL_FALSE);
        vnGL::glEnable(GL_CULL_FACE);
        // Eye space looks along negative z, so ascending order puts -10 before -2, the farther
        // first. The stable sort keeps list order for equal depths, so ties do not flicker between
        // frames.
        std::stable_sort(deferred.begin(), deferred.end(),
                         [](const Deferred& a, const Deferred& b) { return a.z < b.z; });
        for (const Deferred& entry : deferred) {
            // Culling front faces first draws the far side of the item, and the second pass blends
            // the near side over it.
            vnGL::glCullFace(GL_FRONT);
            d.drawItem(camera, deviceContext, *entry.item, shaderOf);
            vnGL::glCullFace(GL_BACK);
            d.drawItem(camera, deviceContext, *entry.item, shaderOf);
            finishEvery();
        }
        vnGL::glDisable(GL_CULL_FACE);
        if (!keepDepthWrites) vnGL::glDepthMask(GL_TRUE);
    }

    // Dropping the reference as well makes the next draw start with a fresh bind.
    if (d.currentShader) {
        d.currentShader->unbind();
        d.currentShader = nullptr;
    }
}

// Extends the caller's box rather than replacing it. Only the unfiltered result is cached, since a
// filtered one holds for that filter alone.
void ListWorld::getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) {
    Impl& d = *mImpl;
    if (!filter && d.boundsValid) {
        box.extend(d.cachedBounds);
        return;
    }
    vnGeom::BoundingBox own;
    for (DrawItem* item : d.items) {
        if (filter && filter(item)) continue;
        const vnGeom::BoundingBox placed = worldBox(*item);
        if (placed.isValid()) own.extend(placed);
    }
    box.extend(own);
    if (!filter) {
        d.cachedBounds = own;
        d.boundsValid = true;
    }
}

}  // namespace akGR
