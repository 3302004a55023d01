#include "Graphics/Scene/akGRHitTest.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Render/Engine/vnRenDepthMap.h"
#include "Support/akDebug.h"

namespace akGR {

HitFilter::~HitFilter() = default;

ComposingHitFilter::~ComposingHitFilter() { filters.clear(); }

bool ComposingHitFilter::reject(const DrawItem* item) {
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i]->reject(item)) return true;
    return false;
}

void ComposingHitFilter::addFilter(const vn::Reference<HitFilter>& filter) {
    if (filter) filters.push_back(filter);
}

DrawItemPropertyHitFilter::~DrawItemPropertyHitFilter() = default;

bool DrawItemPropertyHitFilter::reject(const DrawItem* item) {
    if (id != -1 && id != item->id) return true;
    if (drawPass != -1 && drawPass != item->drawPass) return true;
    if (itemProperty != -1 && itemProperty != item->itemProperty) return true;
    return false;
}

HitTestConfig::~HitTestConfig() {
    visibleFilter = vn::Reference<HitFilter>();
    candidateFilter = vn::Reference<HitFilter>();
}

bool HitTestConfig::operator<(const HitTestConfig& other) const {
    const auto address = [](const vn::Reference<HitFilter>& f) {
        return reinterpret_cast<std::uintptr_t>(f.get());
    };
    if (address(candidateFilter) != address(other.candidateFilter))
        return address(candidateFilter) < address(other.candidateFilter);
    if (address(visibleFilter) != address(other.visibleFilter))
        return address(visibleFilter) < address(other.visibleFilter);
    if (alphaTest != other.alphaTest) return alphaTest;
    if (area != other.area) return area < other.area;
    return depthTolerance < other.depthTolerance;
}

namespace {

constexpr int kHitChannel = 31;

bool tracing() { return akSupport::debugChannels().isEnabled(kHitChannel); }

// Past this many fragments a candidate is drawn again for the test instead
// of being tested from its recorded fragments.
constexpr std::size_t kRecordLimit = 1 << 16;

// An item that wrote the map, with its fragments of that drawing in the
// state's record (first == -1: not all recorded, drawn again to test).
struct Candidate {
    DrawItem* item;
    std::ptrdiff_t first, end;
};

struct HitTestState {
    explicit HitTestState(int size) : depthMap(size, size) {}

    vnRen::DepthMap depthMap;
    HitFilter* filter = nullptr;
    vnLinear::ProjMatrix sceneMatrix;
    // Worked out at the first overlay item: most tests meet none.
    vnLinear::ProjMatrix overlayMatrix;
    const vnGeom::Camera* camera = nullptr;
    vnLinear::Point2 centre;
    double halfSize = 0;
    bool overlayReady = false;
    vn::Reference<vnImage::Image> image;
    int minVisible = 0;
    bool alphaTest = true;
    // Asked once per hit test, not at every item.
    bool traced = false;
    // The point-free part of the scene matrix, kept for the next hit test
    // through a camera that looks the same (bit for bit).
    vnGeom::Camera::Frustum pickFrustum;
    vnLinear::AffineMatrix pickView;
    vnLinear::ProjMatrix pickBase;
    bool pickBaseKnown = false;
    // Kept from one hit test to the next so that a test allocates nothing.
    std::vector<DrawItem*> sceneItems;
    std::vector<Candidate> candidates;
    std::vector<DrawItem*> visible;
    std::vector<vnRen::DepthMap::Fragment> fragments;
    bool inUse = false;
};

// The state of the last hit test of this thread, reused while it is free
// and of the same size; a hit test started from inside another (by a
// filter) gets one of its own.
class StateLease {
public:
    explicit StateLease(int size) {
        thread_local std::unique_ptr<HitTestState> kept;
        if (kept && kept->inUse) {
            mOwn = std::make_unique<HitTestState>(size);
            mState = mOwn.get();
        } else {
            if (!kept || kept->depthMap.getWidth() != size) kept = std::make_unique<HitTestState>(size);
            mState = kept.get();
        }
        mState->inUse = true;
    }
    ~StateLease() {
        mState->image = vn::Reference<vnImage::Image>();
        mState->filter = nullptr;
        mState->camera = nullptr;
        mState->depthMap.setRecording(nullptr, 0);
        mState->depthMap.setFragmentFilter(nullptr, nullptr);
        mState->sceneItems.clear();
        mState->candidates.clear();
        mState->visible.clear();
        mState->fragments.clear();
        mState->inUse = false;
    }
    StateLease(const StateLease&) = delete;
    StateLease& operator=(const StateLease&) = delete;
    HitTestState& operator*() const { return *mState; }

private:
    HitTestState* mState = nullptr;
    std::unique_ptr<HitTestState> mOwn;
};

bool sameBits(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

// The scene's pick matrix, its camera's part made again only when the
// camera differs from the last one's.
void scenePickMatrix(HitTestState& state, const vnGeom::Camera& camera, const vnLinear::Point2& centre,
                     double halfSize) {
    const vnGeom::Camera::Frustum frustum = camera.getFrustum();
    const vnLinear::AffineMatrix view = camera.getViewMatrix();
    const vnGeom::Camera::Frustum& kept = state.pickFrustum;
    const bool same = state.pickBaseKnown && frustum.orthographic == kept.orthographic &&
                      sameBits(&frustum.left, &kept.left, sizeof(double)) &&
                      sameBits(&frustum.right, &kept.right, sizeof(double)) &&
                      sameBits(&frustum.top, &kept.top, sizeof(double)) &&
                      sameBits(&frustum.bottom, &kept.bottom, sizeof(double)) &&
                      sameBits(&frustum.nearDistance, &kept.nearDistance, sizeof(double)) &&
                      sameBits(&frustum.farDistance, &kept.farDistance, sizeof(double)) &&
                      sameBits(view.m, state.pickView.m, sizeof view.m);
    if (!same) {
        camera.getPickBase(state.pickBase);
        state.pickFrustum = frustum;
        state.pickView = view;
        state.pickBaseKnown = true;
    }
    camera.getPickMatrix(state.pickBase, centre, halfSize, state.sceneMatrix);
}

void dumpHitItem(bool traced, const char* prefix, const DrawItem& item) {
    if (!traced) return;
    akSupport::DebugChannels& out = akSupport::debugChannels();
    if (prefix) out.print(kHitChannel, "%s", prefix);
    out.print(kHitChannel, "%s", item.geometry && item.geometry->hasLines() ? " Lines " : " Tri's ");
    if (!item.name.empty()) out.print(kHitChannel, "%s ", item.name.c_str());
    out.print(kHitChannel, "own=%p id=%d label=%d ", item.owner, item.id, item.label);
    if (item.subitem) out.print(kHitChannel, "(subitem) ");
    out.print(kHitChannel, "\n");
}

// Drops fragments over transparent texels of the item's image.
bool alphaTestFragment(void* userData, float u, float v) {
    const vnImage::Image& image = *static_cast<HitTestState*>(userData)->image;
    const int width = image.getWidth(), height = image.getHeight();
    const void* data = image.rawData();
    if (width <= 0 || height <= 0 || !data) return true;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    const int column = int(float(width) * (1 - 1e-6f) * u);
    const int row = int(float(height) * (1 - 1e-6f) * v);
    const int pixel = row * width + column;
    switch (image.getTypeCode()) {
        case vnImage::kPixelByte:
            return static_cast<const unsigned char*>(data)[pixel] != 0;
        case vnImage::kPixelByte4:
            return static_cast<const unsigned char*>(data)[pixel * 4 + 3] != 0;
        case vnImage::kPixelFloat:
            return std::fabs(static_cast<const float*>(data)[pixel]) >= 1e-6f;
        case vnImage::kPixelFloat4:
            return std::fabs(static_cast<const float*>(data)[pixel * 4 + 3]) >= 1e-6f;
        default:
            return true;
    }
}

// The end of an item's test: whether it shows.
void testedStep(HitTestState& state, DrawItem& item, const vnGeom::CompactMesh& mesh, bool passed,
                const vnRen::DepthMap::Counters& counters) {
    dumpHitItem(state.traced, passed ? "PASS:" : "FAIL:", item);
    if (state.traced)
        akSupport::debugChannels().print(kHitChannel, "    %d fragments, %d/%d visible (front/back)\n",
                                         counters.fragments, counters.frontVisible, counters.backVisible);
    if (!passed) return;
    if (mesh.hasLines()) {
        state.visible.push_back(&item);
        return;
    }
    const int visible = counters.frontVisible + counters.backVisible;
    if (state.minVisible < visible || 5 * visible > counters.fragments)
        state.visible.push_back(&item);
    else if (state.traced)
        akSupport::debugChannels().print(kHitChannel, "    (heuristic reject)\n");
}

// The mesh the hit test draws for the item, or null when the item is
// hidden, not pickable, rejected by the candidate filter or not a mesh.
const vnGeom::CompactMesh* pickableMesh(const HitTestState& state, DrawItem* item) {
    if (!item->visible || !item->pickable) return nullptr;
    if (state.filter && state.filter->reject(item)) return nullptr;
    // Only client-memory meshes can be rasterised here; other geometry is never hit.
    // The class is final: its exact type answers what a dynamic_cast would, for less.
    const Geometry* any = item->geometry.get();
    if (!any || typeid(*any) != typeid(CompactMeshGeometry)) return nullptr;
    return static_cast<const CompactMeshGeometry*>(any)->mesh.get();
}

// Draws the item into the map: in write mode, an item that wrote goes to
// candidates with its recorded fragments; in test mode, an item that
// shows goes to visible, tested from its recording when it is whole.
void itemStep(HitTestState& state, const Candidate& entry) {
    DrawItem* item = entry.item;
    state.image = vn::Reference<vnImage::Image>();
    const vnGeom::CompactMesh* pickable = pickableMesh(state, item);
    if (!pickable) return;
    const vnGeom::CompactMesh& mesh = *pickable;
    vnRen::DepthMap& map = state.depthMap;
    if (!map.isWriteMode() && entry.first >= 0) {
        // The same matrix, mesh and fragment filter would draw the same
        // fragments again: the recorded ones answer alike.
        vnRen::DepthMap::Counters counters;
        const bool passed = map.testFragments(state.fragments.data() + entry.first,
                                              state.fragments.data() + entry.end, &counters);
        testedStep(state, *item, mesh, passed, counters);
        return;
    }
    const vnLinear::AffineMatrix& m = item->getTransform();
    if (item->imageKey.data()) {
        if (vn::Reference<akRES::ImageResource> resource = item->imageKey.access())
            state.image = resource->getImage();
    }
    const bool plainModelItem = item->itemProperty == 0 && item->drawPass == 0;
    if (state.alphaTest && !plainModelItem && state.image)
        map.setFragmentFilter(&alphaTestFragment, &state);
    else
        map.setFragmentFilter(nullptr, nullptr);
    if (item->drawPass != 0 && item->drawPass != 1) return;

    if (item->drawPass == 1 && !state.overlayReady) {
        vnGeom::Camera pixels;
        setPixelCamera(*state.camera, pixels, false);
        pixels.getPickMatrix(state.centre, state.halfSize, state.overlayMatrix);
        state.overlayReady = true;
    }
    vnLinear::ProjMatrix t;
    vnLinear::ProjMatrix::multiply(t, vnLinear::ProjMatrix(m),
                                   item->drawPass == 0 ? state.sceneMatrix : state.overlayMatrix);
    if (item->layer == 1) {
        // z becomes -1 after the divide: such items are always nearest.
        vnLinear::ProjMatrix nearest;
        nearest.m[2][2] = 0;
        nearest.m[3][2] = -1;
        vnLinear::ProjMatrix::multiply(t, t, nearest);
    }
    const vnLinear::Matrix4f matrix(t);

    if (map.isWriteMode()) {
        const std::ptrdiff_t first = std::ptrdiff_t(state.fragments.size());
        const bool passed = map.drawMesh(matrix, mesh, nullptr);
        dumpHitItem(state.traced, passed ? "PASS:" : "FAIL:", *item);
        if (passed) {
            if (map.overflowed())
                state.candidates.push_back(Candidate{item, -1, -1});
            else
                state.candidates.push_back(Candidate{item, first, std::ptrdiff_t(state.fragments.size())});
        }
        // Only candidates are tested: the rest of the record is of no use.
        if (!passed || map.overflowed()) state.fragments.resize(std::size_t(first));
        map.setRecording(&state.fragments, kRecordLimit);
        return;
    }
    vnRen::DepthMap::Counters counters;
    const bool passed = map.drawMesh(matrix, mesh, &counters);
    testedStep(state, *item, mesh, passed, counters);
}

// Filters that only read the item: asking one twice, or once more than the
// raster would, changes nothing.
bool readsOnly(const HitFilter* filter) {
    if (!filter || typeid(*filter) == typeid(DrawItemPropertyHitFilter)) return true;
    if (typeid(*filter) != typeid(ComposingHitFilter)) return false;
    for (const vn::Reference<HitFilter>& member : static_cast<const ComposingHitFilter*>(filter)->filters)
        if (!readsOnly(member.get())) return false;
    return true;
}

// The records of a one-pixel hit test where the depth map's outcome is
// certain: no item writes the pixel, or exactly one does (it is then the
// only candidate, and with at most two fragments of its own at the nearest
// depth it shows). False where the raster must decide.
bool foreseenRecords(HitTestState& state, Scene* scene, const HitTestConfig& config,
                     vn::vector<HitRecord>& records) {
    DrawItem* writer = nullptr;
    vnRen::DepthMap& map = state.depthMap;
    for (DrawItem* item : scene->getItems()) {
        const vnGeom::CompactMesh* mesh = pickableMesh(state, item);
        if (!mesh) continue;
        // An alpha test may drop fragments: the raster decides.
        const bool plainModelItem = item->itemProperty == 0 && item->drawPass == 0;
        if (config.alphaTest && !plainModelItem && item->imageKey.data()) return false;
        if (item->drawPass != 0 && item->drawPass != 1) continue;
        if (item->drawPass == 1 || item->layer == 1) return false;
        vnLinear::ProjMatrix t;
        vnLinear::ProjMatrix::multiply(t, vnLinear::ProjMatrix(item->getTransform()), state.sceneMatrix);
        switch (map.foresee(vnLinear::Matrix4f(t), *mesh)) {
            case vnRen::DepthMap::Outlook::Nothing:
                break;
            case vnRen::DepthMap::Outlook::Covers:
                if (writer) return false;
                writer = item;
                break;
            default:
                return false;
        }
    }
    HitFilter* visible = config.visibleFilter.get();
    if (writer && !(visible && visible->reject(writer)))
        records.push_back(HitRecord{writer->owner, writer->id, writer->label, writer->subitem});
    return true;
}

template <class Entries, class ItemOf>
void listItems(bool traced, const char* what, const Entries& entries, ItemOf itemOf) {
    if (!traced) return;
    akSupport::debugChannels().print(kHitChannel, "%s: %d items:\n", what, int(entries.size()));
    for (const auto& entry : entries) dumpHitItem(traced, nullptr, *itemOf(entry));
}

// A negative area would make no map at all: it counts as a single pixel.
int areaOf(const HitTestConfig& config) { return config.area > 0 ? config.area : 0; }

// The hit test's set-up for a point: its pick matrix and where it looks.
void aim(HitTestState& state, const vnGeom::Camera& camera, const vnLinear::Point2& point, int area) {
    const int size = 2 * area + 1;
    const vnLinear::Point2 centre{point.x + 0.5, point.y + 0.5};
    state.minVisible = int(sqrtf(float(size) * float(size)));
    scenePickMatrix(state, camera, centre, area + 0.5);
    state.camera = &camera;
    state.centre = centre;
    state.halfSize = area + 0.5;
    state.overlayReady = false;
}

// The hit test's depth map pass over the scene's items, once aimed.
float rasterHitTest(HitTestState& state, Scene* scene, int area, const HitTestConfig& config,
                    vn::vector<HitRecord>& records) {
    const int size = 2 * area + 1;
    const bool traced = state.traced;
    std::vector<DrawItem*>& sceneItems = state.sceneItems;
    if (scene)
        for (DrawItem* item : scene->getItems()) sceneItems.push_back(item);
    akSupport::DebugChannels& out = akSupport::debugChannels();
    if (traced)
        out.print(kHitChannel, "Hit test area: %dx%d (min %d visible)\n", size, size, state.minVisible);

    vnRen::DepthMap& map = state.depthMap;
    map.clear(FLT_MAX);
    map.setBackFaceNudge(false);
    map.setDepthOffset(1.0f);
    map.setDepthTolerance(0);
    map.setWriteMode(true);
    map.setRecording(&state.fragments, kRecordLimit);
    state.alphaTest = config.alphaTest;
    state.filter = config.candidateFilter.get();
    if (traced)
        out.print(kHitChannel, "%s %d items into depth map...\n", map.isWriteMode() ? "Writing" : "Testing",
                  int(sceneItems.size()));
    for (DrawItem* item : sceneItems) itemStep(state, Candidate{item, -1, -1});
    map.setRecording(nullptr, 0);
    listItems(state.traced, "candidates", state.candidates, [](const Candidate& c) { return c.item; });

    map.setWriteMode(false);
    map.setDepthTolerance(config.depthTolerance);
    state.filter = config.visibleFilter.get();
    if (traced)
        out.print(kHitChannel, "%s %d items into depth map...\n", map.isWriteMode() ? "Writing" : "Testing",
                  int(state.candidates.size()));
    for (const Candidate& candidate : state.candidates) itemStep(state, candidate);
    listItems(state.traced, "visible", state.visible, [](DrawItem* item) { return item; });

    for (DrawItem* item : state.visible)
        records.push_back(HitRecord{item->owner, item->id, item->label, item->subitem});
    if (traced) out.print(kHitChannel, "Created %d hit records.\n\n", int(records.size()));

    float zMin = FLT_MAX, zMax = -FLT_MAX;
    const float* depths = map.getDepths();
    for (int i = 0; i < size * size; ++i) {
        if (depths[i] < zMin) zMin = depths[i];
        if (depths[i] > zMax) zMax = depths[i];
    }
    if (traced) out.print(kHitChannel, "Zmin %f\nZmax %f\n\n", double(zMin), double(zMax));
    return zMin;
}

}  // namespace

float DrawSystem::hitTest(const vnGeom::Camera& camera, const vnLinear::Point2& point,
                          const HitTestConfig& config, vn::vector<HitRecord>& records) {
    records.clear();
    const int area = areaOf(config);
    StateLease lease(2 * area + 1);
    HitTestState& state = *lease;
    state.traced = tracing();
    vn::Reference<Scene> scene = getScene();
    aim(state, camera, point, area);
    return rasterHitTest(state, scene.get(), area, config, records);
}

void DrawSystem::hitTestRecords(const vnGeom::Camera& camera, const vnLinear::Point2& point,
                                const HitTestConfig& config, vn::vector<HitRecord>& records) {
    // Filters that may do more than read see exactly the calls the raster
    // makes.
    if (areaOf(config) > 0 || !readsOnly(config.candidateFilter.get()) ||
        !readsOnly(config.visibleFilter.get())) {
        hitTest(camera, point, config, records);
        return;
    }
    records.clear();
    StateLease lease(1);
    HitTestState& state = *lease;
    state.traced = tracing();
    vn::Reference<Scene> scene = getScene();
    aim(state, camera, point, 0);
    // A traced test shows every item's raster.
    if (!state.traced && scene) {
        state.filter = config.candidateFilter.get();
        if (foreseenRecords(state, scene.get(), config, records)) return;
    }
    rasterHitTest(state, scene.get(), 0, config, records);
}

}  // namespace akGR
