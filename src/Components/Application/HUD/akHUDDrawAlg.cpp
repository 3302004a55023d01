/*
 * Keeps one DrawData per 2D view and takes the item tree through a frame in three steps. draw()
 * walks the visible items that carry change flags and emits them into the scene on top of a stack;
 * onPreDraw() hangs the viewports of visible views on render targets in walk order; onPostDraw()
 * takes raster targets off again and clears the flags. The steps share those flags, so they must
 * stay set until the last one. Hit testing uses the same scenes, passing from 2D into 3D and back
 * by mutual calls.
 */
#include "Application/HUD/akHUDDrawAlg.h"

#include "Application/HUD/akHUDItem.h"
#include "Application/HUD/akHUDManager.h"
#include "Application/HUD/akHUDTrace.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshPick.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSimpleScene.h"

namespace akHUD {

namespace {

constexpr int kEventChannel = 18;
constexpr int kLayoutChannel = 19;
constexpr int kHitChannel = 20;
// kParentChanged is left out: a view that merely sits under a changed one keeps the texture it
// has. RasterTraversalState and onPostDraw test the same mask, so a raster target queued for a
// frame is also taken off after it.
constexpr unsigned kRefreshRaster = kChanged | kChildChanged | kRasterChanged;

vnString::IString nameOf(const Item* item) { return vnString::IString(item->name.c_str()); }

// A view's placement into its clip root's viewport, as a 3D transform.
vnLinear::AffineMatrix widen(const vnLinear::AffineMatrix2d& m) {
    // The 2D matrix holds its translation in row 2 and the 3D one in row 3, so a view placed at
    // (10, 20) gives m[3][0] = 10 and m[3][1] = 20.
    vnLinear::AffineMatrix out;
    out.m[0][0] = m.m[0][0];
    out.m[0][1] = m.m[0][1];
    out.m[1][0] = m.m[1][0];
    out.m[1][1] = m.m[1][1];
    out.m[3][0] = m.m[2][0];
    out.m[3][1] = m.m[2][1];
    return out;
}

// The last record whose owner takes hits.
bool lastAccepting(const vn::vector<akGR::HitRecord>& records, HitItem& hit) {
    // Records whose owner is null or takes no hits are passed over, so an item recorded before
    // them can still win. Without a taker, hit is left as it was.
    for (size_t i = records.size(); i-- > 0;) {
        Item* owner = static_cast<Item*>(const_cast<void*>(records[i].owner));
        if (owner && owner->acceptsHits) {
            hit = HitItem{owner, records[i].label};
            return true;
        }
    }
    return false;
}

// Where a point of an embedded scene's window (local) lies in the view the
// object shows: through the uvs of its mesh's triangle under the point,
// scaled to the view's size (y up). False off the mesh.
bool pointOnTexture(EmbeddedView2d& bridge, const vnGeom::Camera& camera, const vnLinear::Point2& local,
                    vnLinear::Point2& inView) {
    vnGeom::CompactMesh* mesh = bridge.mesh.get();
    if (!mesh || !mesh->getVertices() || !mesh->getTriangles()) return false;
    vnGeom::MeshAttributes* uvs = mesh->findArray(vnGeom::meshUVsName());
    // The interpolation below reads two floats at each corner's vertex index, so an array of
    // another width, or with fewer elements than vertices, must not get there.
    if (!uvs || uvs->getNumComponents() != 2 || uvs->getNumElements() < mesh->getNumVertices()) return false;

    // The quad is drawn through the object's transform: pick it in the
    // mesh's own coordinates with the same placement.
    vnLinear::ProjMatrix worldToWindow;
    camera.getWorldToWindowMatrix(worldToWindow);
    vnLinear::ProjMatrix meshToWindow;
    vnLinear::ProjMatrix::multiply(meshToWindow, vnLinear::ProjMatrix(bridge.transform), worldToWindow);
    vnLinear::AffineMatrix toMesh;
    if (!toMesh.setInverse(bridge.transform)) return false;
    vnLinear::Line ray;
    camera.getRayThroughWindowPoint(local, ray);
    vnLinear::Point from, to;
    toMesh.transformPoint(from, ray.origin);
    toMesh.transformPoint(to, ray.evaluate(1));
    vnGeom::MeshHit hit;
    vnGeom::meshClickIntersect(hit, *mesh, vnLinear::Matrix4f(meshToWindow), int(local.x), int(local.y), 1,
                               vnLinear::Line(from, to - from));
    if (!hit.isValid() || hit.triangle < 0 || hit.triangle >= mesh->getNumTriangles()) return false;

    const vnGeom::MeshTriangle& triangle = mesh->getTriangles()[hit.triangle];
    const float* uv = uvs->data().readData();
    const double weights[3] = {hit.w0, hit.w1, hit.w2};
    vnLinear::Point2 at(0, 0);
    // Blends the corners' uvs by the hit's weights: weights 0.5, 0.25, 0.25 on corners (0, 0), (1,
    // 0), (0, 1) give (0.25, 0.25).
    for (int k = 0; k < 3; ++k) {
        at.x += weights[k] * uv[2 * triangle.v[k]];
        at.y += weights[k] * uv[2 * triangle.v[k] + 1];
    }
    // Textures drawn on part of their uv square still map onto the whole
    // view.
    const vnLinear::Box2 bounds = uvs->getBounds2d();
    if (!(bounds.min.x == 0 && bounds.min.y == 0 && bounds.max.x == 1 && bounds.max.y == 1)) {
        const vnLinear::Point2 extent = bounds.size();
        // Uvs that all share one coordinate would divide by zero. Otherwise uvs running from 0.25
        // to 0.75 take 0.5 to (0.5 - 0.25) / 0.5 = 0.5, the middle of the view.
        if (extent.x <= 0 || extent.y <= 0) return false;
        at.x = (at.x - bounds.min.x) / extent.x;
        at.y = (at.y - bounds.min.y) / extent.y;
    }
    View2d* embedded = bridge.view.get();
    // Width and height are plain fields that may be stale until layout has run. In a 400 by 300
    // view, (0.25, 0.5) becomes (100, 150).
    layout(embedded);
    inView = vnLinear::Point2(at.x * embedded->width, at.y * embedded->height);
    return true;
}

}  // namespace

// The scene stack of the emission pass: a view's items go into its scene.
class DrawAlg::DrawTraversalState : public ItemIterator::TraversalCallbacks {
public:
    explicit DrawTraversalState(akGR::DrawSystem* system) : drawSystem(system) {}
    // Nothing is pushed on entry: emitView and emitObject push while the item is current, and
    // leave undoes it once the item's subtree is done.
    void enter(Item*) override {}
    void leave(Item* item) override {
        // The pops must match the pushes: emitView pushes the viewport's scene and, for a 3D view,
        // the raster scene on top, while a bridge pushes one scene. The 3D test comes first
        // because a 3D view passes asView too.
        if (asView3d(item)) {
            pop();
            pop();
        } else if (asView(item) || asBridge(item)) {
            pop();
        }
    }
    void push(const vn::Reference<akGR::Scene>& scene) {
        scenes.push_back(scene);
        drawSystem->setScene(scene);
    }
    // The scene below becomes current again. Popping the last entry sets nothing, so the draw
    // system keeps the scene that draw() found when it began.
    void pop() {
        if (scenes.empty()) return;
        scenes.pop_back();
        if (!scenes.empty()) drawSystem->setScene(scenes.back());
    }

    vn::vector<vn::Reference<akGR::Scene>> scenes;
    akGR::DrawSystem* drawSystem;
};

// Attaches each visible view's viewport to the render target above it.
class RasterTraversalState : public ItemIterator::TraversalCallbacks {
public:
    explicit RasterTraversalState(DrawAlg* owner) : alg(owner) { targets.push_back(owner->mScreen); }
    void enter(Item* item) override {
        View2d* view = asView(item);
        if (!view) return;
        DrawAlg::DrawData* data = alg->drawDataFor(view);
        // A view shown on a 3D object draws itself into its own texture;
        // any other view draws where its parent's items go.
        const bool ownRaster = view->embeddingObject && data->rasterTarget;
        // Attaching before the push hangs the viewport on the outer target, attaching after it on
        // the view's own. A 3D view in the 2D tree has a raster too, but its viewport shows the
        // finished picture and so belongs to the outer target.
        if (!ownRaster) attach(data);
        if (data->rasterTarget) {
            // Targets are queued at the front while the walk goes down, so an inner raster ends up
            // ahead of the outer one that shows it: A, then B inside A, gives the order B, A.
            if (view->changeFlags & kRefreshRaster)
                alg->mDrawSystem->addRenderTarget(data->rasterTarget, true);
            targets.push_back(data->rasterTarget);
        }
        if (ownRaster) attach(data);
    }
    void leave(Item* item) override {
        View2d* view = asView(item);
        if (!view) return;
        DrawAlg::DrawData* data = alg->findDrawData(view);
        if (data && data->rasterTarget && targets.size() > 1) targets.pop_back();
    }

    void attach(DrawAlg::DrawData* data) {
        targets.back()->addViewport(data->viewport.get());
        data->attached = targets.back();
    }

    vn::vector<vn::Reference<akGR::RenderTarget>> targets;
    DrawAlg* alg;
};

DrawAlg::DrawAlg(akGR::DrawSystem* drawSystem) : mDrawSystem(drawSystem), mViewBoxes(new ViewBoxes) {
    mDrawId = drawSystem->allocateId();
    vnRTB::connectMember(drawSystem->beforeDraw,
                         new vnRTB::FunctionVoidMember<DrawAlg>(this, &DrawAlg::onPreDraw), mSubscriptions);
    vnRTB::connectMember(drawSystem->afterDraw,
                         new vnRTB::FunctionVoidMember<DrawAlg>(this, &DrawAlg::onPostDraw), mSubscriptions);
    mDrawState = new DrawTraversalState(drawSystem);
    mScreen = drawSystem->createRenderTarget();
    mScreen->name = vnString::IString("HUD Draw Alg");
    // The document's picture stays under the display.
    mScreen->clearEnabled = false;
    drawSystem->addRenderTarget(mScreen, false);
    vn::Reference<akGR::DrawItemPropertyHitFilter> filter(new akGR::DrawItemPropertyHitFilter);
    filter->setId(mDrawId);
    mIdFilter = filter.get();
    mHitConfig.candidateFilter = mIdFilter;
    mHitConfig.area = 0;
    mHitConfig.alphaTest = true;
}

// destroyDrawData erases the entry it is given, so the loop takes the first one until none is
// left. This runs before mScreen leaves the draw system, since viewports may still be attached to
// it.
DrawAlg::~DrawAlg() {
    while (!mDrawData.empty()) destroyDrawData(mDrawData.begin()->first);
    mDrawSystem->releaseId(mDrawId);
    mDrawId = -1;
    mDrawSystem->removeRenderTarget(mScreen);
}

// The boxes describe the previous tree and are dropped at once. The DrawData of its views stays
// until those views are removed or this object goes.
void DrawAlg::setRoot(Item* root) {
    mRoot = root;
    mViewBoxes->clear();
}

DrawAlg::DrawData* DrawAlg::findDrawData(View2d* view) const {
    auto found = mDrawData.find(view);
    return found == mDrawData.end() ? nullptr : found->second.get();
}

DrawAlg::DrawData* DrawAlg::drawDataFor(View2d* view) {
    if (DrawData* known = findDrawData(view)) return known;
    auto data = std::make_unique<DrawData>();
    data->view = view;
    data->removal = vnRTB::connectMember(
        view->removed, new vnRTB::FunctionArgMember<View2d*, DrawAlg>(this, &DrawAlg::onViewRemoved),
        mSubscriptions);
    vnGeom::Camera camera;
    getAbsoluteCamera(view, camera);
    vn::Reference<akGR::Scene> scene(new akGR::SimpleScene(mDrawSystem->getDeviceContext(), false));
    scene->setName(vnString::IString("HUD draw alg"));
    data->viewport = new akGR::Viewport(camera, scene);
    data->viewport->name = nameOf(view);
    scene->setName(nameOf(view));
    // Taken before the move empties data. The map holds pointers to the DrawData, so this address
    // stays good when the map grows.
    DrawData* made = data.get();
    mDrawData[view] = std::move(data);
    return made;
}

// The links out of the DrawData are undone before the erase, which frees it: signal, viewport,
// then raster target. After that only view may be used. An unknown view is ignored.
void DrawAlg::destroyDrawData(View2d* view) {
    auto found = mDrawData.find(view);
    if (found == mDrawData.end()) return;
    DrawData* data = found->second.get();
    if (data->removal) vnRTB::disconnect(view->removed, data->removal);
    if (data->attached) data->attached->removeViewport(data->viewport);
    if (data->rasterTarget) mDrawSystem->removeRenderTarget(data->rasterTarget);
    mDrawData.erase(found);
    if (akGR::DrawData* items = mDrawSystem->getDrawData(view, false)) items->clear();
    view->drawData = nullptr;
}

void DrawAlg::ensureRaster(DrawData* data) {
    View2d* view = data->view;
    // Sizes are cut to whole pixels, so a view growing from 200.2 to 200.9 keeps its buffer, while
    // 201 gets a new one.
    const int w = int(view->width), h = int(view->height);
    if (data->frameBuffer && data->frameBuffer->width == w && data->frameBuffer->height == h) return;
    if (data->rasterTarget) mDrawSystem->removeRenderTarget(data->rasterTarget);
    data->frameBuffer = mDrawSystem->acquireFBO(w, h, true, true, false);
    data->rasterTarget = mDrawSystem->createTextureRenderTarget(data->frameBuffer);
    data->rasterTarget->name = nameOf(view);
    EmbeddedView3d* view3d = asView3d(view);
    if (view3d) {
        akGR::SceneOptions options;
        options.setPass(0, false);
        options.setPass(1, false);
        data->rasterScene = new akGR::Default3DScene(1, mDrawSystem->getDeviceContext(), options);
    } else {
        data->rasterScene = new akGR::SimpleScene(mDrawSystem->getDeviceContext(), false);
    }
    data->rasterScene->setName(nameOf(view));
    vnGeom::Camera camera;
    if (view3d)
        camera = view3d->scene.camera;
    else
        getAbsoluteCamera(view, camera);
    vn::Reference<akGR::Viewport> viewport(new akGR::Viewport(camera, data->rasterScene));
    viewport->name = nameOf(view);
    data->rasterTarget->addViewport(viewport.get());
}

// Emission ---------------------------------------------------------------------

void DrawAlg::draw() {
    if (!mRoot) return;
    DrawTraversalState& state = *mDrawState;
    state.push(mDrawSystem->getScene());
    auto changed = [](Item* item) {
        // Layout runs before the flags are read, since moving or resizing a view marks its
        // children changed. An item that fails the test is not entered, so a subtree without flags
        // costs one check.
        if (View2d* view = asView(item)) layout(view);
        return item->visible &&
               (item->changeFlags & (kChanged | kChildChanged | kParentChanged | kRasterChanged));
    };
    for (ItemIterator it(mRoot, false, changed, mDrawState); !it.atEnd(); it.advance()) {
        if (View2d* view = asView(it.current()))
            emitView(view);
        else if (Object3d* object = asObject(it.current()))
            emitObject(object);
    }
    state.pop();
}

void DrawAlg::emitView(View2d* view) {
    layout(view);
    DrawData* data = drawDataFor(view);
    // Pushed even for a view that has no change of its own, because its children emit into this
    // scene and leave() pops it in any case.
    mDrawState->push(data->viewport->getScene());
    EmbeddedView3d* view3d = asView3d(view);
    if (view->changeFlags & (kChanged | kParentChanged)) {
        vnGeom::Camera camera;
        const bool empty = getAbsoluteCamera(view, camera);
        data->viewport->setCamera(camera);
        data->viewport->setEnabled(!empty);
        vnLinear::AffineMatrix2d m;
        getViewToViewport(view, m);

        akGR::DrawEmitter emitter(akGR::DrawHandle(mDrawSystem, mDrawId), view, false);
        emitter.preMultiply(widen(m));
        emitter.setLayer(0);
        emitter.setRoundTranslation(true);
        emitter.setRectangleVFlip(1);
        if (view3d) {
            ensureRaster(data);
            emitter.setSampler(data->frameBuffer);
            emitter.setRectangle(view->width, view->height);
            emitter.emit();
        } else {
            if (view->parent) view->parent->emitForChild(emitter, view);
            view->emitUnder(emitter);
            view->emitItem(emitter);
            view->emitOver(emitter);
        }
        view->drawData = emitter.drawData;
    }
    // The embedded scene's objects emit into the raster.
    if (view3d) mDrawState->push(data->rasterScene);
}

void DrawAlg::emitObject(Object3d* object) {
    EmbeddedView2d* bridge = asBridge(object);
    DrawData* embedded = nullptr;
    {
        akGR::DrawEmitter emitter(akGR::DrawHandle(mDrawSystem, mDrawId), object, false);
        emitter.preMultiply(object->transform);
        if (bridge && bridge->view) {
            embedded = drawDataFor(bridge->view.get());
            // Layout has to come before ensureRaster, which reads the width and height fields
            // directly to size the buffer.
            layout(bridge->view.get());
            ensureRaster(embedded);
            emitter.setSampler(embedded->frameBuffer);
            emitter.setMesh(bridge->mesh);
            emitter.setLayer(0);
            emitter.emit();
        } else if (!bridge) {
            object->emitUnder(emitter);
            object->emitItem(emitter);
            object->emitOver(emitter);
        }
        object->drawData = emitter.drawData;
    }
    // After the emitter closed, so the quad stays in the outer scene; the
    // embedded tree then emits into its texture.
    if (bridge) {
        // A bridge without a view pushes the current scene a second time, so that leave() finds an
        // entry to pop.
        if (embedded)
            mDrawState->push(embedded->rasterScene);
        else
            mDrawState->push(mDrawSystem->getScene());
    }
}

// Frame signals -------------------------------------------------------------------

void DrawAlg::onPreDraw() {
    if (!mRoot) return;
    // This walk has no predicate, so a view hidden since the last frame is taken off too.
    // Detaching everything before attaching again makes the viewports follow the current order of
    // the tree.
    for (ItemIterator it(mRoot, false); !it.atEnd(); it.advance()) {
        View2d* view = asView(it.current());
        if (!view) continue;
        DrawData* data = drawDataFor(view);
        if (data->attached) {
            data->attached->removeViewport(data->viewport);
            data->attached = nullptr;
        }
    }
    vn::Reference<RasterTraversalState> state(new RasterTraversalState(this));
    for (ItemIterator it(mRoot, false, isVisible, state); !it.atEnd(); it.advance()) {}
}

void DrawAlg::onPostDraw() {
    if (!mRoot) return;
    for (ItemIterator it(mRoot, false, isVisible); !it.atEnd(); it.advance()) {
        View2d* view = asView(it.current());
        // Uses the same visibility and mask that queued the targets in onPreDraw. The frame
        // buffers stay in the DrawData, so an unchanged view is shown from its texture without
        // being drawn again.
        if (!view || !(view->changeFlags & kRefreshRaster)) continue;
        DrawData* data = findDrawData(view);
        if (data && data->rasterTarget) mDrawSystem->removeRenderTarget(data->rasterTarget);
    }
    // Hidden items are cleared too. markAncestors stops at the first ancestor that has the bit, so
    // a flag left on a middle item would keep later changes from reaching the root.
    for (ItemIterator it(mRoot, false); !it.atEnd(); it.advance()) it.current()->changeFlags = 0;
}

void DrawAlg::onViewRemoved(View2d* view) {
    // The walk passes through 3D objects and bridges, so views embedded in the removed one lose
    // their data with it. They are gathered first, which keeps the destruction out of the walk.
    vn::vector<View2d*> views;
    for (ItemIterator it(view, false); !it.atEnd(); it.advance())
        if (View2d* v = asView(it.current())) views.push_back(v);
    for (View2d* v : views) destroyDrawData(v);
}

// Hit testing --------------------------------------------------------------------

void DrawAlg::hitTest(const vnLinear::Point2& point, vn::vector<HitItem>& hits) {
    hits.clear();
    // Asked once per hit test, not at every line.
    const bool traced = traceEnabled(kHitChannel);
    if (traced) trace(kHitChannel, "\nStart root hit test");
    if (mRoot) hitTestView2d(point, mRoot, hits, traced);
    if (traced) trace(kHitChannel, "end root hit test");
    if (!hits.empty() && traceEnabled(kEventChannel))
        trace(kEventChannel, "Hit item(%p) %s\n", (void*)hits[0].item, hits[0].item->name.c_str());
}

const vnGeom::Camera& DrawAlg::hitCameraOf(DrawData* data) {
    // With the layout traced, each hit test shows how its camera is made.
    if (data->hitCameraKept && data->hitCameraCount == treeChangeCount() && !traceEnabled(kLayoutChannel))
        return data->hitCamera;
    getAbsoluteCamera(data->view, data->hitCamera);
    // Counted after: the layout it runs may mark items.
    data->hitCameraCount = treeChangeCount();
    data->hitCameraKept = true;
    return data->hitCamera;
}

void DrawAlg::hitTestView2d(const vnLinear::Point2& point, Item* root, vn::vector<HitItem>& hits,
                            bool traced) {
    if (traced) trace(kHitChannel, "Start view2d Hit Test");
    hits.clear();
    // What the visitor needs, behind one reference: a visitor that small is
    // kept inside the function object instead of being allocated.
    struct Pass {
        const vnLinear::Point2& point;
        vn::vector<HitItem>& hits;
        bool traced;
    } pass{point, hits, traced};
    // Returning true ends the walk. Views are met children before parents and last child first, so
    // the first view that yields a hit hides the rest.
    const ViewVisitor visit = [this, &pass](View2d* view, const vnLinear::Point2&) {
        DrawData* data = drawDataFor(view);
        const vn::Reference<akGR::Scene>& scene = data->viewport->getScene();
        // A scene without items has nothing to hit: no depth map is needed
        // to say so.
        if (!scene || scene->getItems().empty()) return false;
        vn::Reference<akGR::Scene> previous = mDrawSystem->setScene(scene);
        mDrawSystem->hitTestRecords(hitCameraOf(data), pass.point, mHitConfig, mHitRecords);
        mDrawSystem->setScene(previous);
        HitItem hit;
        // The records are reduced to one hit here, before hitTestView3d can start another test
        // that refills mHitRecords.
        if (!lastAccepting(mHitRecords, hit)) return false;
        pass.hits.push_back(hit);
        if (asView3d(view)) {
            if (pass.traced)
                trace(kHitChannel, "hit an embedded view 3d %p, now moving to 3d space", (void*)view);
            // The hit on a 3D view only says that its rectangle was met; it gives way to what lies
            // inside. If nothing does, the list is empty, false is returned and the walk goes on
            // to the views behind.
            pass.hits.clear();
            hitTestView3d(pass.point, view, pass.hits);
        } else if (pass.traced) {
            trace(kHitChannel, "Hit regular view2D(%p) %s", (void*)view, view->name.c_str());
        }
        return !pass.hits.empty();
    };
    // The display's own tree keeps its boxes between hit tests.
    if (root == mRoot)
        mViewBoxes->findViewsAt(asView(root), point, visit, false);
    else
        findViewsAt(asView(root), point, visit);
    if (traced) trace(kHitChannel, "end view 2d Hit Test");
}

void DrawAlg::hitTestView3d(const vnLinear::Point2& point, View2d* view, vn::vector<HitItem>& hits) {
    trace(kHitChannel, "begin embedded view 3d hit test");
    EmbeddedView3d* view3d = static_cast<EmbeddedView3d*>(view);
    vnGeom::Camera absolute;
    getAbsoluteCamera(view, absolute);
    // Makes the point relative to the view's own viewport: with the origin at (100, 50), the point
    // (130, 80) becomes (30, 30), which is what the embedded scene's camera is given.
    const vnLinear::Point2 local = point - absolute.getViewport().getOriginPoint();
    DrawData* data = drawDataFor(view);
    if (data->rasterScene) {
        vn::vector<akGR::HitRecord> records;
        vn::Reference<akGR::Scene> previous = mDrawSystem->setScene(data->rasterScene);
        mDrawSystem->hitTestRecords(view3d->scene.camera, local, mHitConfig, records);
        mDrawSystem->setScene(previous);
        HitItem hit;
        if (lastAccepting(records, hit)) {
            trace(kHitChannel, "hit something inside of embedded view 3d");
            EmbeddedView2d* bridge = asBridge(hit.item);
            // A bridge that shows a view is not reported itself: the search goes on in that view.
            // When pointOnTexture finds no place, hits stays empty and the caller takes it as a
            // miss.
            if (bridge && bridge->view) {
                trace(kHitChannel, "hit an embedded view 2d");
                trace(kHitChannel, "begin embedded view 2d hit test");
                hits.clear();
                vnLinear::Point2 inView;
                if (pointOnTexture(*bridge, view3d->scene.camera, local, inView))
                    hitTestView2d(inView, bridge->view.get(), hits, traceEnabled(kHitChannel));
                trace(kHitChannel, "end embedded view 2d hit test");
            } else {
                trace(kHitChannel, "Hit regular object 3D(%p) %s", (void*)hit.item, hit.item->name.c_str());
                hits.push_back(hit);
            }
        }
    }
    trace(kHitChannel, "end embedded view 3d hit test");
}

}  // namespace akHUD
