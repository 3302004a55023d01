/*
 * Files draw items into per-pass lists as they are reported, and renders those lists as one frame
 * with a shadowed ground. Casters are drawn from above into an offscreen buffer, optionally
 * blurred, and the result is laid as a texture on a ground rectangle sized from the casters'
 * bounds. That buffer is kept between frames and redrawn when a caster comes or goes or when the
 * wanted size changes. Items are held as plain pointers, so an item has to be reported removed
 * before it is destroyed. The unfiltered bounds are cached too, under a stamp that callers can
 * compare.
 */
#include "Graphics/Scene/akGRDefault3DScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshPartition.h"
#include "Graphics/Scene/akGRBlurFrame.h"
#include "Graphics/Scene/akGRConsolidatedWorld.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGL.h"
#include "Support/akDebug.h"

namespace akGR {

namespace {

constexpr int kDrawChannel = 37;
// While enabled the separate-items pass is left out.
constexpr int kNoSeparateItemsChannel = 32;
enum { kModelView = 0, kProjection = 1, kTexture = 2 };
enum { kLessOrEqual = 1 };

// An item without geometry counts as having no triangles, so on layer 0 it is filed with the
// lines.
bool hasTriangles(const DrawItem& item) { return item.geometry && item.geometry->hasTriangles(); }

void addOrRemove(World& world, DrawItem* item, bool add) {
    if (add)
        world.addItem(item);
    else
        world.removeItem(item);
}

// Pixels of a size held as doubles.
int whole(double size) { return int(size); }

}  // namespace

// True means leave the item out. The test is the exact opposite of the condition under which route
// marks the shadow dirty, so the two have to change together.
bool shadowCasterFilter(const DrawItem* item) { return item->itemProperty != 0 || !hasTriangles(*item); }

// True means leave the item out, so the second transformer pass keeps items that are drawn
// separately or lie on layer 1.
bool seeThroughFilter(const DrawItem* item) { return !item->drawnSeparately && item->layer != 1; }

class Default3DScene::Impl {
public:
    // The flag picks the main world's type once, for the life of the scene. It is also kept in
    // consolidate, because draw has to hand the two types different shader functions.
    Impl(int consolidateFlag, DeviceContext* context, const SceneOptions& sceneOptions)
        : options(sceneOptions),
          deviceContext(context),
          lineWorld(true),
          mainWorld(consolidateFlag ? static_cast<World*>(new ConsolidatedWorld) : new ListWorld(true)),
          secondWorld(new ListWorld(true)),
          thirdWorld(new ListWorld(true)),
          consolidate(consolidateFlag),
          shadowCasters(true),
          separateItems(true),
          layerOneItems(true),
          backgroundItems(true),
          transformerItems(true),
          overlayItems(true) {
        // Less-or-equal lets a later pass draw over a surface at exactly the same depth.
        depthState.setDepthFunc(kLessOrEqual);
        depthState.setDepthTest(true);
        depthState.setDepthWrite(true);
    }

    World& worldFor(const DrawItem& item);
    void route(DrawItem* item, int change);
    void draw(vnGeom::Camera& camera);
    bool isShadowBufferValid();
    void refreshGround();
    void drawShadowBuffer();
    void blurShadow();
    void drawGround(vnGeom::Camera& camera);
    // Passes that change the depth mask or function through plain GL calls end with this, so the
    // next pass starts from the common depth state.
    void applyDepthState() { deviceContext->getStateMachine()->applyDepthStencilState(depthState); }
    // Gives an empty key when the context has no pool, so callers test the result before
    // rendering. Sizes lose their fraction on the way to the pool.
    FBOKey acquire(double width, double height) {
        return deviceContext->fboPool
                   ? deviceContext->fboPool->acquire(whole(width), whole(height), true, false, false)
                   : FBOKey();
    }
    bool pass(int index) const { return options.getPass(index); }

    SceneOptions options;
    // Every item reported to the scene, including those whose draw pass or layer puts them in no
    // drawn list.
    vn::list<DrawItem*> items;
    // Each item's position in items, so that a removal needs no search. This relies on list
    // iterators staying valid while other items come and go.
    std::unordered_map<DrawItem*, vn::list<DrawItem*>::iterator> itemNodes;
    DeviceContext* deviceContext;
    ListWorld lineWorld;
    vn::Reference<World> mainWorld;
    vn::Reference<ListWorld> secondWorld;
    vn::Reference<ListWorld> thirdWorld;
    int consolidate;
    // Holds all layer 0 items and not only casters, because getBoundingBox measures the scene from
    // it. Shadow work passes shadowCasterFilter to leave the others out.
    ListWorld shadowCasters;
    ListWorld separateItems;
    ListWorld layerOneItems;
    ListWorld backgroundItems;
    ListWorld transformerItems;
    ListWorld overlayItems;
    // Starts true so that the first frame measures the ground and, with the ground shadow on,
    // fills the buffer.
    bool shadowDirty = true;
    // Made by the first draw, ahead of any shadow work, so blurShadow can use it without a test.
    std::unique_ptr<BlurFrame> blurFrame;
    FBOKey shadowBuffer;
    // Smaller than the sharp size. Because the two differ, switching soft shadows on or off makes
    // the existing buffer invalid.
    double softShadowSize[2] = {512, 512};
    double sharpShadowSize[2] = {1024, 1024};
    double blurTempSize[2] = {128, 128};
    FBOKey blurredBuffer;
    double blurredSize[2] = {128, 128};
    vn::Reference<vnGeom::CompactMesh> groundMesh;
    double groundHalfWidth = 10;
    double groundHalfDepth = 10;
    // The unfiltered bounds as last built, and what they were built from.
    struct WholeBounds {
        vnGeom::BoundingBox box;
        std::uint64_t casters = 0;
        std::uint64_t layerOne = 0;
        double halfWidth = 0;
        double halfDepth = 0;
        // Stamps handed out start at 1, which leaves 0 free to mean that there is no current box.
        std::uint64_t stamp = 0;
        bool valid = false;
    } wholeBounds;
    // The unfiltered bounds are as last built while the lists and the
    // ground are.
    bool wholeBoundsCurrent() const {
        // Both half extents are copied from the ground unchanged, so exact comparison of doubles
        // is enough. The ground's height is not compared because the kept box does not use it.
        return wholeBounds.valid && wholeBounds.casters == shadowCasters.boundsVersion() &&
               wholeBounds.layerOne == layerOneItems.boundsVersion() &&
               wholeBounds.halfWidth == groundHalfWidth && wholeBounds.halfDepth == groundHalfDepth;
    }
    // Used until the first refreshGround replaces it.
    double groundZ = -7;
    double shadowEyeHeight = 10;
    // Far enough for the ground below the eye.
    double shadowFar = 1000;
    vn::Reference<Shader> groundShader;
    vnRen::DepthStencilState depthState;
};

World& Default3DScene::Impl::worldFor(const DrawItem& item) {
    // The cast turns negative properties into large numbers, so only 0 and 1 pass: -1 becomes
    // 4294967295 with a 32-bit int and goes to the third world. Null geometry fails the
    // dynamic_cast and selects the second world.
    if (unsigned(item.itemProperty) < 2u)
        return dynamic_cast<const CompactMeshGeometry*>(item.geometry.get()) ? *mainWorld : *secondWorld;
    return *thirdWorld;
}

// Removal picks the lists from the item's current fields, just as adding did. Draw pass,
// transformer, layer, property, geometry and the drawn-separately flag must therefore be the same
// at both calls, or the item stays behind in a list.
void Default3DScene::Impl::route(DrawItem* item, int change) {
    if (change == kModified) {
        // A modification moves nothing between lists; it is passed on to the world that the
        // property and geometry select.
        worldFor(*item).updateItem(item);
        return;
    }
    const bool add = change == kAdded;
    if (add) {
        items.push_back(item);
        itemNodes[item] = std::prev(items.end());
    } else {
        // An item the scene never held has nothing to leave.
        auto found = itemNodes.find(item);
        if (found == itemNodes.end()) return;
        items.erase(found->second);
        itemNodes.erase(found);
    }

    // Passes 1 and 2 return early, so such items are in neither the shadow list nor the scene
    // bounds. Any value other than 0, 1 and 2 is kept in items but never drawn.
    if (item->drawPass == 2) {
        addOrRemove(backgroundItems, item, add);
        return;
    }
    if (item->drawPass == 1) {
        addOrRemove(overlayItems, item, add);
        return;
    }
    if (item->drawPass != 0) return;
    // Items with a transformer stay out of the layer lists, so they cast no shadow and do not
    // count in the bounds.
    if (item->transformer) {
        addOrRemove(transformerItems, item, add);
        return;
    }
    if (item->layer == 0) {
        if (hasTriangles(*item)) {
            // Only property 0 with triangles can change the shadow, so other items come and go
            // without a redraw of the buffer.
            if (item->itemProperty == 0) shadowDirty = true;
            addOrRemove(worldFor(*item), item, add);
        } else {
            addOrRemove(lineWorld, item, add);
        }
        addOrRemove(shadowCasters, item, add);
    }
    // This stands outside the layer 0 branch, so a separately drawn item on layer 0 is in its
    // world and in separateItems. On layer 1 the flag wins, and the item is not in layerOneItems.
    if (item->drawnSeparately)
        addOrRemove(separateItems, item, add);
    else if (item->layer == 1)
        addOrRemove(layerOneItems, item, add);
}

// Also lets go of a buffer of the wrong size, which makes drawShadowBuffer acquire a new one. With
// soft shadows just switched off, a 512 by 512 buffer fails against the wanted 1024 by 1024.
bool Default3DScene::Impl::isShadowBufferValid() {
    if (!shadowBuffer || !shadowBuffer.data()) return false;
    const double* wanted = pass(kSoftShadow) ? softShadowSize : sharpShadowSize;
    if (shadowBuffer->width == whole(wanted[0]) && shadowBuffer->height == whole(wanted[1])) return true;
    shadowBuffer = FBOKey();
    return false;
}

void Default3DScene::Impl::refreshGround() {
    vnGeom::BoundingBox bounds;
    // Starting from the origin keeps the box valid without casters. The half extents are then 1,
    // the ground lies at 0 and the eye at 10.
    for (int i = 0; i < 3; ++i) bounds.min[i] = bounds.max[i] = 0;
    shadowCasters.getBoundingBox(bounds, &shadowCasterFilter);
    groundZ = bounds.min[2];
    // The ground is centred on the origin, so the farther side decides, with a margin of 1:
    // casters from x -3 to 5 give max(3, 5) + 1 = 6.
    groundHalfWidth = std::max(std::fabs(bounds.min[0]), std::fabs(bounds.max[0])) + 1;
    groundHalfDepth = std::max(std::fabs(bounds.min[1]), std::fabs(bounds.max[1])) + 1;
    // Tall casters keep their tops below the eye, so they shadow whole.
    shadowEyeHeight = std::max(10.0, double(bounds.max[2]) + 1);
    // Casters topping out at 9 or less with the lowest at z -1500 give 10 + 1500 + 1 = 1511, so
    // the ground stays inside the far plane.
    shadowFar = std::max(1000.0, shadowEyeHeight - groundZ + 1);
}

// Needs the extents from refreshGround. It reuses a buffer that is already held and gives up
// quietly when none can be acquired.
void Default3DScene::Impl::drawShadowBuffer() {
    const double* size = pass(kSoftShadow) ? softShadowSize : sharpShadowSize;
    if (!shadowBuffer || !shadowBuffer.data()) shadowBuffer = acquire(size[0], size[1]);
    if (!shadowBuffer) return;
    beginRenderToFBO(Sampler2DKey(shadowBuffer));
    vnGL::glClearColor(0, 0, 0, 0);
    // Replaces what is in the buffer instead of blending with it; the usual blending is put back
    // at the end.
    vnGL::glBlendFunc(GL_ONE, GL_ZERO);
    vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    vnGeom::Camera shadowCamera;
    vnGeom::Camera::Viewport viewport;
    viewport.setSize(shadowBuffer->width, shadowBuffer->height);
    shadowCamera.setViewport(viewport);
    vnGeom::Camera::Frustum frustum;
    frustum.setOrthographic(true);
    // The window has the same half extents as the rectangle drawGround builds, so the finished
    // texture covers the ground edge to edge.
    frustum.setWindow({-groundHalfWidth, -groundHalfDepth}, {groundHalfWidth, groundHalfDepth});
    frustum.setNearFar(0.01, shadowFar, false);
    shadowCamera.setFrustum(frustum);
    // The eye stands above the origin and looks straight down. With y as the up direction, the
    // picture's axes run along the ground's.
    shadowCamera.lookAt({0, 0, 0}, {0, 0, shadowEyeHeight}, vnLinear::UnitVector(0, 1, 0));
    setGLViewport(shadowCamera);
    shadowCasters.draw(shadowCamera, deviceContext, &shadowCasterShader, &shadowCasterFilter, 0);
    endRenderToFBO(Sampler2DKey(shadowBuffer));

    if (pass(kSoftShadow)) blurShadow();
    vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Blurs in two passes, along x into a temporary buffer and then along y into blurredBuffer, each
// with the extent of its own target in that direction.
void Default3DScene::Impl::blurShadow() {
    FBOKey temporary = acquire(blurTempSize[0], blurTempSize[1]);
    // No GL state has been changed here yet, so nothing needs undoing.
    if (!temporary) return;
    beginRenderToFBO(Sampler2DKey(temporary));
    bindSampler(Sampler2DKey(shadowBuffer));
    vnGL::glClearColor(0, 0, 0, 0);
    vnGL::glBlendFunc(GL_ONE, GL_ZERO);
    vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The quads must cover the whole target whatever its depth buffer holds, so the test stays off
    // for both passes.
    vnGL::glDisable(GL_DEPTH_TEST);
    vnGL::glViewport(0, 0, temporary->width, temporary->height);
    blurFrame->begin(*deviceContext, 1, 0, float(temporary->width), 8);
    drawUnitQuad();
    blurFrame->end();
    unbindSampler(Sampler2DKey(shadowBuffer));
    endRenderToFBO(Sampler2DKey(temporary));

    blurredBuffer = acquire(blurredSize[0], blurredSize[1]);
    if (blurredBuffer) {
        beginRenderToFBO(Sampler2DKey(blurredBuffer));
        bindSampler(Sampler2DKey(temporary));
        vnGL::glViewport(0, 0, blurredBuffer->width, blurredBuffer->height);
        blurFrame->begin(*deviceContext, 0, 1, float(blurredBuffer->height), 8);
        drawUnitQuad();
        blurFrame->end();
        unbindSampler(Sampler2DKey(temporary));
        endRenderToFBO(Sampler2DKey(blurredBuffer));
    }
    vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vnGL::glEnable(GL_DEPTH_TEST);
}

// Expects polygon offset filling to be enabled already, which draw does just before the call.
void Default3DScene::Impl::drawGround(vnGeom::Camera& camera) {
    // Pushes the ground back further than the 1, 1 used for the items, so a face lying on the
    // ground wins over it.
    vnGL::glPolygonOffset(2.0f, 2.0f);
    // The ground leaves no depth behind, so items drawn later are not hidden by it, even those
    // below it.
    vnGL::glDepthMask(GL_FALSE);
    vnGL::glEnable(GL_DEPTH_TEST);
    vnGL::glEnable(GL_CULL_FACE);
    vnRen::StateMachine& machine = *deviceContext->getStateMachine();
    vnLinear::ProjMatrix projection;
    camera.getProjectionMatrix(projection);
    machine.setMatrixMode(kProjection);
    machine.loadMatrix(projection);
    machine.setMatrixMode(kTexture);
    machine.loadMatrix(vnLinear::AffineMatrix());
    machine.setMatrixMode(kModelView);
    machine.loadMatrix(camera.getViewMatrix());

    // Built anew on each call, so it follows the latest extents and height without any tracking of
    // changes.
    groundMesh = vn::Reference<vnGeom::CompactMesh>(new vnGeom::CompactMesh);
    const float xRange[] = {float(-groundHalfWidth), float(groundHalfWidth)};
    const float yRange[] = {float(-groundHalfDepth), float(groundHalfDepth)};
    vnGeom::meshBuildAxisRectWithUVs(xRange, yRange, float(groundZ), 2, groundMesh.get(), true);
    if (!groundShader) groundShader = deviceContext->getStandardShader(DeviceContext::kUVTextureShader);
    auto* ground = static_cast<UVTextureShader*>(groundShader.get());
    if (ground) {
        // With the background pass on, the ground leaves the target's alpha untouched. The full
        // colour mask is put back after the draw.
        ground->setColorMask(1, 1, 1, pass(kBackground) ? 0 : 1);
        ground->bind(*deviceContext);
        const vn::list<vnRen::MeshAttribute>& attributes = ground->getAttributes(*deviceContext);
        bindMeshArrays(*groundMesh, attributes);
        // Uses the sharp buffer when soft shadows are on but no blurred one exists.
        // getShadowTexture repeats this choice and has to stay in step.
        ground->setTexture(pass(kSoftShadow) && blurredBuffer ? Sampler2DKey(blurredBuffer)
                                                              : Sampler2DKey(shadowBuffer));
        ground->setUniforms(camera, *deviceContext);
        drawCompactMesh(*groundMesh);
        ground->restoreState();
        unbindAttributeArrays(attributes);
        ground->unbind();
        vnGL::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    vnGL::glDisable(GL_CULL_FACE);
    applyDepthState();
}

void Default3DScene::Impl::draw(vnGeom::Camera& camera) {
    akSupport::DebugScope scope("draw", kDrawChannel);
    scope.print("Begin Scene draw");
    if (!blurFrame) blurFrame = std::make_unique<BlurFrame>();
    vnGL::glEnable(GL_BLEND);
    vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vnGL::glDisable(GL_CULL_FACE);
    applyDepthState();

    // The flag is copied before it is cleared, because the worlds' prepare and the shadow redraw
    // below still need to know.
    const bool castersChanged = shadowDirty;
    shadowDirty = false;
    // A missing buffer counts as invalid, so as long as none has been made the ground is measured
    // on every frame. This comes before drawShadowBuffer, which takes its window from these
    // extents.
    if (castersChanged || !isShadowBufferValid()) refreshGround();

    SceneContext sceneContext;
    sceneContext.world = &shadowCasters;
    sceneContext.changed = castersChanged;
    if (pass(kMainWorlds)) {
        mainWorld->prepare(deviceContext, &sceneContext);
        secondWorld->prepare(deviceContext, &sceneContext);
    }
    if (pass(kThirdWorld)) thirdWorld->prepare(deviceContext, &sceneContext);

    if (pass(kGroundShadow) && (castersChanged || !isShadowBufferValid())) drawShadowBuffer();

    // The shadow passes set viewports of their own, so the view's viewport is set only after them.
    setGLViewport(camera);
    if (!backgroundItems.isEmpty() && pass(kBackground)) {
        // With the depth test off GL writes no depth either, so everything later draws over the
        // background.
        vnGL::glDisable(GL_DEPTH_TEST);
        backgroundItems.draw(camera, deviceContext, &itemShader, ItemFilter(), 0);
        vnGL::glEnable(GL_DEPTH_TEST);
    }
    // Filled faces are pushed back slightly while lines are not, so lines lying on a surface stay
    // visible.
    vnGL::glEnable(GL_POLYGON_OFFSET_FILL);
    if (pass(kGroundShadow) && shadowBuffer) drawGround(camera);
    vnGL::glPolygonOffset(1.0f, 1.0f);

    if (pass(kMainWorlds)) {
        // A consolidating main world gets an empty shader function; the plain list world needs
        // itemShader.
        mainWorld->draw(camera, deviceContext, consolidate ? ItemShaderFunction() : &itemShader, ItemFilter(),
                        0);
        secondWorld->draw(camera, deviceContext, &itemShader, ItemFilter(), 0);
    }
    if (pass(kThirdWorld)) thirdWorld->draw(camera, deviceContext, &itemShader, ItemFilter(), 0);
    if (pass(kLines)) {
        vnGL::glLineWidth(options.lineWidth);
        lineWorld.draw(camera, deviceContext, &itemShader, ItemFilter(), 0);
        vnGL::glLineWidth(1.0f);
    }
    if (!separateItems.isEmpty() && !akSupport::debugChannels().isEnabled(kNoSeparateItemsChannel) &&
        pass(kSeparateItems)) {
        separateItems.draw(camera, deviceContext, &flatItemShader, ItemFilter(), 0);
        vnGL::glDepthMask(GL_FALSE);
        // The second pass reaches only the parts that lie behind depth already written. Depth
        // writes are off so that these hidden parts do not change what later passes test against.
        vnGL::glDepthFunc(GL_GREATER);
        separateItems.draw(camera, deviceContext, &hiddenItemShader, ItemFilter(), 0);
        applyDepthState();
        vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    vnGL::glDisable(GL_POLYGON_OFFSET_FILL);
    vnGL::glPolygonOffset(0, 0);

    if (!layerOneItems.isEmpty() && pass(kLayerOneItems)) {
        layerOneItems.draw(camera, deviceContext, &itemShader, ItemFilter(), 0);
        vnGL::glDepthMask(GL_FALSE);
        vnGL::glDepthFunc(GL_GREATER);
        layerOneItems.draw(camera, deviceContext, &fadedItemShader, ItemFilter(), 0);
        applyDepthState();
        vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (!transformerItems.isEmpty() && pass(kTransformerItems)) {
        transformerItems.draw(camera, deviceContext, &itemShader, ItemFilter(), 0);
        vnGL::glDepthMask(GL_FALSE);
        vnGL::glDepthFunc(GL_GREATER);
        // The first transformer pass draws all items, while this one is limited by
        // seeThroughFilter, so the others stay hidden behind nearer surfaces.
        transformerItems.draw(camera, deviceContext, &fadedItemShader, &seeThroughFilter, 0);
        applyDepthState();
        vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (!overlayItems.isEmpty() && pass(kOverlay)) {
        vnGeom::Camera pixels;
        // Overlay items are drawn with a camera derived from the view's and without a depth test,
        // so they land on top of everything before them.
        setPixelCamera(camera, pixels, false);
        setGLViewport(pixels);
        vnGL::glDisable(GL_DEPTH_TEST);
        overlayItems.draw(pixels, deviceContext, &itemShader, ItemFilter(), 0);
        vnGL::glEnable(GL_DEPTH_TEST);
    }

    akSupport::DebugScope end("draw", kDrawChannel);
    end.print("End Scene draw");
    vnRen::DepthStencilState restore;
    restore.setDepthFunc(kLessOrEqual);
    restore.setDepthTest(true);
    restore.setDepthWrite(true);
    deviceContext->getStateMachine()->applyDepthStencilState(restore);
}

Default3DScene::Default3DScene(int consolidate, DeviceContext* context, const SceneOptions& options)
    : Scene(context) {
    mImpl = new Impl(consolidate, context, options);
}

Default3DScene::~Default3DScene() {
    if (mOwnsImpl) delete mImpl;
}

SceneOptions& Default3DScene::getSceneOptions() { return mImpl->options; }

void Default3DScene::setSceneOptions(const SceneOptions& options) { mImpl->options = options; }

void Default3DScene::itemChanged(DrawItem* item, int change) { mImpl->route(item, change); }

const vn::list<DrawItem*>& Default3DScene::getItems() const { return mImpl->items; }

// Extends the caller's box and never resets it. Only unfiltered calls read or fill the cache,
// since a filter can give a different box each time.
void Default3DScene::getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) {
    Impl& d = *mImpl;
    Impl::WholeBounds& whole = d.wholeBounds;
    // Asked at every operation's start and end: unchanged lists and ground
    // give the box built last time.
    if (!filter && d.wholeBoundsCurrent()) {
        box.extend(whole.box);
        return;
    }
    // Unfiltered, the parts are joined in a box of their own and kept; the
    // caller's box is extended by it (a join, so the result is the same).
    vnGeom::BoundingBox own;
    vnGeom::BoundingBox& target = filter ? box : own;
    d.shadowCasters.getBoundingBox(target, filter);
    // The whole scene holds the origin, where its ground lies; a filtered
    // box holds what the filter takes alone.
    vnGeom::BoundingBox layerOne;
    if (!filter)
        for (int i = 0; i < 3; ++i) layerOne.min[i] = layerOne.max[i] = 0;
    d.layerOneItems.getBoundingBox(layerOne, filter);
    // With a filter the box does not start at the origin, so it stays invalid when no layer 1 item
    // is taken and must not be joined.
    if (layerOne.isValid()) target.extend(layerOne);
    if (!filter) {
        vnGeom::BoundingBox ground;
        ground.min[0] = float(-d.groundHalfWidth), ground.max[0] = float(d.groundHalfWidth);
        ground.min[1] = float(-d.groundHalfDepth), ground.max[1] = float(d.groundHalfDepth);
        ground.min[2] = ground.max[2] = 0;
        own.extend(ground);
        whole.box = own;
        whole.casters = d.shadowCasters.boundsVersion();
        whole.layerOne = d.layerOneItems.boundsVersion();
        whole.halfWidth = d.groundHalfWidth;
        whole.halfDepth = d.groundHalfDepth;
        // Across scenes and threads: a stamp names one box only.
        static std::atomic<std::uint64_t> lastStamp{0};
        // Relaxed order is enough because only the uniqueness of the number matters. Each rebuild
        // takes a new stamp, even if the box comes out the same.
        whole.stamp = lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
        whole.valid = true;
        box.extend(own);
    }
}

// Does not rebuild anything: 0 tells the caller that the bounds must be asked for again before
// they can be compared.
std::uint64_t Default3DScene::boundsStamp() const {
    return mImpl->wholeBoundsCurrent() ? mImpl->wholeBounds.stamp : 0;
}

// The background is an item that lives for one frame. It is added before the passes run and taken
// out while the local reference still keeps it alive.
void Default3DScene::draw(vnGeom::Camera& camera) {
    Impl& d = *mImpl;
    vn::Reference<DrawItem> background;
    vn::Reference<Shader> backgroundShader = d.options.getBackgroundShader();
    if (d.pass(kBackground) && backgroundShader) {
        // Told to the scene directly rather than through addToScene: the
        // item holding a counted reference to this scene would make the
        // frame the scene's last owner when the scene is not otherwise held.
        background = DrawItem::create(vn::Reference<Scene>(), 0, nullptr);
        const vnGeom::Camera::Frustum frustum = camera.getFrustum();
        // Halfway between near and far, so neither plane clips it: near 1 and far 101 give 1 + 100
        // * 0.5 = 51.
        const double depth = frustum.getNear() + (frustum.getFar() - frustum.getNear()) * 0.5;
        vn::Reference<vnGeom::CompactMesh> plane(new vnGeom::CompactMesh);
        vnGeom::meshBuildUnitPlaneRect(camera.getWindowPlaneAtDepth(depth), plane.get());
        background->setGeometry(vn::Reference<Geometry>(new CompactMeshGeometry(plane)));
        // Must be set before itemChanged, which files the item by this value.
        background->drawPass = 2;
        background->shader = backgroundShader;
        background->pickable = false;
        background->name = vnString::CString("Background");
        itemChanged(background.get(), kAdded);
    }
    d.draw(camera);
    if (background) itemChanged(background.get(), kRemoved);
}

double Default3DScene::getGroundHalfWidth() const { return mImpl->groundHalfWidth; }
double Default3DScene::getGroundHalfDepth() const { return mImpl->groundHalfDepth; }
double Default3DScene::getGroundZ() const { return mImpl->groundZ; }
double Default3DScene::getShadowEyeHeight() const { return mImpl->shadowEyeHeight; }

FBOKey Default3DScene::getShadowTexture() const {
    return mImpl->pass(kSoftShadow) && mImpl->blurredBuffer ? mImpl->blurredBuffer : mImpl->shadowBuffer;
}

}  // namespace akGR
