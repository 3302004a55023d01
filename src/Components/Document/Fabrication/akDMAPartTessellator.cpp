/*
 * Turns sliced parts into the meshes that are drawn: flat faces, outlines and side walls. A
 * PartTessellator copies a part's polygons into cleaned loops once, and tessellate and
 * tessellateSides read only those loops, so the three kinds of mesh follow the same points.
 * tessellateSlices does this for each part of each slice, stores the results per slice and then
 * regroups the parts; buildDisplayMeshes wraps it in a modification of the slices with progress
 * reports. The rest is a switch for building these meshes and the matrices that map positions to
 * texture coordinates.
 */
#include "Document/Fabrication/akDMAPartTessellator.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "Base/vnImplBase.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "Geom/vnGeomMesh.h"
#include "Kernel/vnTessRegion.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace akDMA {

using vnLinear::Point2;
using Loop = vn::vector<Point2>;

// --- loop cleaning -------------------------------------------------------------

namespace {

// No cleaning pass starts on fewer points or leaves fewer, so a triangle passes through untouched.
constexpr int kMinLoopPoints = 4;
// Measured as 1 - cos of the turn, so 1e-4 is a turn of about 0.81 degrees.
constexpr double kStraightDeviation = 1e-4;

// Drops the marked points unless fewer than four would stay; false when
// nothing was dropped.
bool removeMarked(Loop& loop, const std::vector<char>& marked, int count) {
    // False also ends the loop in cleanLoop that repeats the pass. A pass that would go too far is
    // dropped whole: of 6 points with 3 marked, none goes.
    if (count == 0 || loop.size() - count < kMinLoopPoints) return false;
    Loop kept;
    kept.reserve(loop.size() - count);
    for (int k = 0; k < loop.size(); ++k)
        if (!marked[std::size_t(k)]) kept.push_back(loop[k]);
    loop.swap(kept);
    return true;
}

// Marks the point a short edge starts from, the closing edge from last to first included, all
// judged on the loop as the pass found it. With two short edges A-B and B-C, A and B go and C
// stays.
bool removeShortEdges(Loop& loop, double tolerance) {
    const int n = loop.size();
    std::vector<char> marked(std::size_t(n), 0);
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (vnLinear::distance(loop[k], loop[(k + 1) % n]) < tolerance) marked[std::size_t(k)] = 1, ++count;
    return removeMarked(loop, marked, count);
}

// 1 - cos of the turn at k; NaN where an edge has no length, which keeps
// the point.
double deviation(const Point2& a, const Point2& b, const Point2& c) {
    const double ix = b.x - a.x, iy = b.y - a.y, ox = c.x - b.x, oy = c.y - b.y;
    // 0 straight on, 1 at a right angle, 2 where the path turns back.
    return 1 - (ix * ox + iy * oy) / (std::hypot(ix, iy) * std::hypot(ox, oy));
}

// The accumulator bounds how far a run of gentle turns may drift before a
// point of it is kept.
bool removeStraightRuns(Loop& loop) {
    const int n = loop.size();
    std::vector<char> marked(std::size_t(n), 0);
    int count = 0;
    double accumulated = 0;
    // The first and last points are not judged, so this pass keeps them. Turns are measured
    // between the original neighbours, marked or not.
    for (int k = 1; k + 1 < n; ++k) {
        const double d = deviation(loop[k - 1], loop[k], loop[k + 1]);
        // Take three turns of 4e-5 in a row: the first two add up to 8e-5 and their points go, the
        // third would make 1.2e-4, so its point stays and the sum starts again.
        if (d < kStraightDeviation && accumulated + d < kStraightDeviation) {
            accumulated += d;
            marked[std::size_t(k)] = 1;
            ++count;
        } else {
            accumulated = 0;
        }
    }
    return removeMarked(loop, marked, count);
}

}  // namespace

// Passes repeat because dropping points makes new edges and turns; they end because a pass that
// returns true has dropped at least one point. Short edges go first, as an edge without length has
// no direction for the straightness test to measure.
void cleanLoop(Loop& loop, double tolerance) {
    while (loop.size() >= kMinLoopPoints && removeShortEdges(loop, tolerance)) {}
    while (loop.size() >= kMinLoopPoints && removeStraightRuns(loop)) {}
}

// --- preparing a part -------------------------------------------------------------

struct TessellateImpl : public vn::ImplBase {
    // One loop with the signed area of the polygon it was cleaned from.
    struct CleanLoop {
        Loop points;
        double signedArea;
    };

    boost::shared_ptr<corvel::slice_t> slice;
    int partIndex;
    // loops[i] holds the cleaned polygons of components[i]. Both stay empty for a part without a
    // first polygon of noticeable area.
    std::vector<boost::shared_ptr<corvel::part_t>> components;
    std::vector<std::vector<CleanLoop>> loops;
};

namespace {

// Whether a polygon after the first lies in no other and runs
// counter-clockwise: a second outer outline.
bool hasSeveralOutlines(const corvel::polygons_t& polygons) {
    std::vector<double> area(polygons.size());
    for (std::size_t a = 0; a < polygons.size(); ++a)
        area[a] = std::fabs(corvel::signed_poly_area(polygons[a]));
    // Two separate counter-clockwise squares give true; a square followed by a hole or a
    // counter-clockwise loop inside it gives false. Asking for a strictly larger area keeps two
    // equal polygons from being each other's parent.
    for (std::size_t a = 1; a < polygons.size(); ++a) {
        bool hasParent = false;
        for (std::size_t b = 0; b < polygons.size() && !hasParent; ++b)
            hasParent = b != a && area[b] > area[a] && corvel::inside_polygon(polygons[a], polygons[b]);
        if (!hasParent && corvel::signed_poly_area(polygons[a]) > 0) return true;
    }
    return false;
}

}  // namespace

PartTessellator::PartTessellator(const boost::shared_ptr<corvel::slice_t>& slice, int partIndex,
                                 double tolerance)
    : mImpl(new TessellateImpl) {
    mImpl->slice = slice;
    mImpl->partIndex = partIndex;
    const boost::shared_ptr<corvel::part_t>& part = slice->parts[std::size_t(partIndex)];
    // Such a part ends up with no components, so the tessellate calls add nothing for it.
    if (part->polygons.empty() || corvel::poly_area(part->polygons.front()) < 1e-12) return;

    // regionOf takes the first loop as the one outer boundary, so a part with several outlines has
    // to be split before its loops are made.
    if (hasSeveralOutlines(part->polygons))
        mImpl->components =
            corvel::polygons_to_parts(part->polygons, part->gap_spacing, 0, part->min_point_spacing);
    else
        mImpl->components.push_back(part);

    for (const boost::shared_ptr<corvel::part_t>& component : mImpl->components) {
        std::vector<TessellateImpl::CleanLoop>& loops = mImpl->loops.emplace_back();
        for (const corvel::polygon_t& polygon : component->polygons) {
            TessellateImpl::CleanLoop& loop = loops.emplace_back();
            // Taken before cleaning, so dropped points cannot tip the sign by which regionOf tells
            // holes from inner loops.
            loop.signedArea = corvel::signed_poly_area(polygon);
            loop.points.reserve(int(polygon.size()));
            for (const corvel::vec_t<2, double>& p : polygon) loop.points.push_back(Point2(p[0], p[1]));
            cleanLoop(loop.points, tolerance);
        }
    }
}

PartTessellator::~PartTessellator() {
    if (mOwnsImpl) delete mImpl;
}

int PartTessellator::componentCount() const { return int(mImpl->components.size()); }

// --- faces and outlines -----------------------------------------------------------

namespace {

// Runs of point indices laid end to end in indices, with the length of each run in lengths. The
// triangulator takes the runs as boundaries and edges, the outline mesh as line strips, so one
// form serves both.
struct Region {
    vn::vector<Point2> points;
    vn::vector<int> indices;
    vn::vector<int> lengths;

    // Repeats the first index to close the run: a square at first = 0 gives 0 1 2 3 0 with length
    // 5.
    void addClosed(const Loop& loop) {
        const int first = points.size();
        for (int k = 0; k < loop.size(); ++k) {
            points.push_back(loop[k]);
            indices.push_back(first + k);
        }
        indices.push_back(first);
        lengths.push_back(loop.size() + 1);
    }
    // One run of two indices per side: a square at first = 4 gives 4 5, 5 6, 6 7, 7 4, each with
    // length 2.
    void addEdges(const Loop& loop) {
        const int first = points.size();
        for (int k = 0; k < loop.size(); ++k) {
            points.push_back(loop[k]);
            indices.push_back(first + k);
            indices.push_back(first + (k + 1) % loop.size());
            lengths.push_back(2);
        }
    }
};

// Closed runs bound the region (holes run clockwise); loops that run
// counter-clockwise inside it are only forced in as edges.
Region regionOf(const std::vector<TessellateImpl::CleanLoop>& loops) {
    Region region;
    if (loops.empty()) return region;
    // The first loop is closed whatever its sign; among the others, an area of exactly 0 counts as
    // a hole.
    region.addClosed(loops.front().points);
    for (std::size_t i = 1; i < loops.size(); ++i)
        if (loops[i].signedArea <= 0) region.addClosed(loops[i].points);
    for (std::size_t i = 1; i < loops.size(); ++i)
        if (loops[i].signedArea > 0) region.addEdges(loops[i].points);
    return region;
}

// Positions only: no shader that draws a part reads texture coordinates
// (the textured looks map the position), and every point of every part of a
// run is held here while it is shown.
vn::Reference<vnGeom::CompactMesh> planeMesh(const Region& region) {
    const int n = region.points.size();
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n));
    if (n == 0) return mesh;
    float* v = mesh->getVertices();
    for (int k = 0; k < n; ++k) {
        v[3 * k] = float(region.points[k].x);
        v[3 * k + 1] = float(region.points[k].y);
        v[3 * k + 2] = 0;
    }
    return mesh;
}

// The triangulator keeps its mesh pools between regions.
vnTess::RegionTriangulator& triangulator() {
    // One per thread, so threads that tessellate at the same time do not share its pools.
    thread_local vnTess::RegionTriangulator shared;
    return shared;
}

vn::Reference<vnGeom::CompactMesh> faceMesh(const Region& region) {
    if (region.points.size() < 3) return vn::Reference<vnGeom::CompactMesh>();
    vn::vector<int> triangles;
    // The triangles are copied below as vertex indices, which relies on them numbering
    // region.points in the order planeMesh writes them.
    if (!vnTess::triangulateRegion(triangulator(), region.points, region.points.size(), region.indices,
                                   region.lengths, true, triangles))
        return vn::Reference<vnGeom::CompactMesh>();
    vn::Reference<vnGeom::CompactMesh> mesh = planeMesh(region);
    mesh->setNumTriangles(triangles.size() / 3);
    int* corners = mesh->getTriangleIndices();
    for (int k = 0; k < triangles.size(); ++k) corners[k] = triangles[k];
    // The triangles alone: the views draw and pick from them, and strips
    // of them would be a second copy that nothing reads.
    mesh->addNormals();
    float* normals = mesh->getNormals();
    for (int k = 0; k < mesh->getNumVertices(); ++k) {
        normals[3 * k] = 0;
        normals[3 * k + 1] = 0;
        normals[3 * k + 2] = 1;
    }
    return mesh;
}

vn::Reference<vnGeom::CompactMesh> outlineMesh(const Region& region) {
    vn::Reference<vnGeom::CompactMesh> mesh = planeMesh(region);
    // The runs serve as strips unchanged: the repeated index closes an outline, and a forced edge
    // becomes a strip of two points.
    mesh->setLineStripSizes(region.indices.size(), region.lengths.size());
    int* indices = mesh->getLineStripIndices();
    int* lengths = mesh->getLineStripLengths();
    for (int k = 0; k < region.indices.size(); ++k) indices[k] = region.indices[k];
    for (int k = 0; k < region.lengths.size(); ++k) lengths[k] = region.lengths[k];
    return mesh;
}

}  // namespace

void PartTessellator::tessellate(int kind, MeshList& out) {
    for (const std::vector<TessellateImpl::CleanLoop>& loops : mImpl->loops) {
        const Region region = regionOf(loops);
        vn::Reference<vnGeom::CompactMesh> mesh = kind == Faces ? faceMesh(region) : outlineMesh(region);
        // A face that could not be triangulated is null and left out, so there can be fewer faces
        // than components, while outlines come one per component.
        if (mesh) out.push_back(mesh);
    }
}

// --- side walls -------------------------------------------------------------------

namespace {

// The outward bisector at a corner of a counter-clockwise loop; (1, 0, 0)
// where an edge has no length or the two edges fold back onto each other.
void cornerNormal(const Point2& previous, const Point2& at, const Point2& next, float* out) {
    // The right-hand side of the direction of travel: outward on a counter-clockwise loop, and
    // into the hole, away from the material, on a clockwise one.
    const double ax = next.y - at.y, ay = -(next.x - at.x);  // (next - at) x Z
    const double bx = at.y - previous.y, by = -(at.x - previous.x);
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    out[0] = 1, out[1] = 0, out[2] = 0;
    if (!(la > 0 && lb > 0)) return;
    // Both normals are brought to unit length first, so a long edge does not pull the bisector its
    // way. At (1, 0) between (0, 0) and (1, 1) they are (0, -1) and (1, 0), which gives (0.71,
    // -0.71).
    const float x = float(bx / lb + ax / la), y = float(by / lb + ay / la);
    const float l = std::sqrt(x * x + y * y);
    if (!(l > 0)) return;
    out[0] = x / l;
    out[1] = y / l;
}

vn::Reference<vnGeom::CompactMesh> sideMesh(const Loop& loop, double h) {
    const int n = loop.size();
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(2 * n));
    if (n == 0) return mesh;
    mesh->addNormals();
    float* v = mesh->getVertices();
    float* normals = mesh->getNormals();
    for (int k = 0; k < n; ++k) {
        for (int side = 0; side < 2; ++side) {
            // Point k owns vertex 2k at h and 2k + 1 at -h, the order the strip below relies on.
            float* p = v + 3 * (2 * k + side);
            p[0] = float(loop[k].x);
            p[1] = float(loop[k].y);
            p[2] = float(side == 0 ? h : -h);
        }
        cornerNormal(loop[(k + n - 1) % n], loop[k], loop[(k + 1) % n], normals + 6 * k);
        for (int c = 0; c < 3; ++c) normals[6 * k + 3 + c] = normals[6 * k + c];
    }
    // The strip runs through all vertices and repeats the first two to close the wall: 4 points
    // give 8 vertices, 10 strip entries and 8 triangles, two per side.
    mesh->setStripSizes(2 * n + 2, 1);
    int* strip = mesh->getStripIndices();
    for (int k = 0; k < 2 * n; ++k) strip[k] = k;
    strip[2 * n] = 0;
    strip[2 * n + 1] = 1;
    mesh->getStripLengths()[0] = 2 * n + 2;
    mesh->triangulateStripsAndFans();
    // The views draw and pick from the triangles; the strip they came from
    // is let go.
    mesh->setStripSizes(0, 0);
    return mesh;
}

}  // namespace

// One mesh per loop, holes and inner loops included, with nothing to tell which component it came
// from. The wall is twice halfThickness high.
void PartTessellator::tessellateSides(double halfThickness, MeshList& out) {
    for (const std::vector<TessellateImpl::CleanLoop>& loops : mImpl->loops)
        for (const TessellateImpl::CleanLoop& loop : loops)
            out.push_back(sideMesh(loop.points, halfThickness));
}

// --- driver -----------------------------------------------------------------------

namespace {

double shortEdgeTolerance(FabPipeline* controller) {
    const akDMD::Mesh* prepared = controller ? controller->getPreparedMesh() : nullptr;
    const akDMD::BoundingBox* box =
        prepared ? prepared->object()->findAttribute<akDMD::BoundingBox>() : nullptr;
    // Without a prepared mesh or a box that is set, the fixed length tolerance is used.
    if (!box) return vnLinear::kLengthTolerance;
    const vnLinear::Box3 world = box->getWorldBox();
    if (world.isUnset()) return vnLinear::kLengthTolerance;
    const vnLinear::Vector d = world.size();
    // A box of 30 by 40 by 0 has a diagonal of 50 and gives 5e-4, so the cleaning scales with the
    // model.
    return 1e-5 * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

}  // namespace

namespace {

// The tessellations of every part of every slice, then their grouping; each
// slice done is told to progress.
void tessellateSlices(FabPipeline* controller, const std::function<void(int done, int count)>& progress) {
    akDMD::FabSlices* slices = controller ? controller->getSlices() : nullptr;
    if (!slices) return;
    const double tolerance = shortEdgeTolerance(controller);
    for (int i = 0; i < slices->numSlices(); ++i) {
        // i slices are finished at this point, so ten slices report 0 to 9.
        if (progress) progress(i, slices->numSlices());
        const boost::shared_ptr<corvel::slice_t> slice = slices->getSlice(i);
        const double h = slices->sliceThicknessOffset(i).length();
        akDMD::FabSlices::TessellationList list;
        for (std::size_t j = 0; j < slice->parts.size(); ++j) {
            PartTessellator part(slice, int(j), tolerance);
            PartTessellator::MeshList faces, outlines, sides;
            part.tessellate(PartTessellator::Faces, faces);
            part.tessellate(PartTessellator::Outlines, outlines);
            part.tessellateSides(h, sides);
            // Pushed even when the part gave no meshes, so that entry j of the list stays with
            // part j.
            list.push_back(akDMD::FabPartTessellation::create(faces, outlines, sides));
        }
        slices->setPartTessellations(i, list);
    }
    groupSliceParts(controller);
}

}  // namespace

void tessellateSliceParts(FabPipeline* controller) { tessellateSlices(controller, nullptr); }

void groupSliceParts(FabPipeline* controller) {
    akDMD::FabSlices* slices = controller ? controller->getSlices() : nullptr;
    if (!slices) return;
    // Without a pipeline attribute the parts are grouped with an empty list of errors.
    akDMD::FabPipeline::ErrorList errors;
    if (const akDMD::FabPipeline* pipeline = controller->getPipelineAttribute())
        for (int k = 0; k < pipeline->numErrors(); ++k) errors.push_back(pipeline->getError(k));
    slices->setComponents(errors);
}

void buildDisplayMeshes(FabPipeline* controller) {
    akDMD::FabSlices* slices = controller ? controller->getSlices() : nullptr;
    if (!slices) return;
    // tessellateSliceParts does the same work without opening a modification or reporting
    // progress.
    akDMD::TypedMod<akDMD::FabSlices> m(slices);
    m.partsChanged = false;
    tessellateSlices(controller, [](int done, int count) {
        corvel::report_progress("drawing the parts", "slice", done, count);
    });
    m.commit();
}

namespace {

std::atomic<bool>& buildsDisplayMeshes() {
    // A local static is set up on first use, so even a call during static initialisation finds it
    // true. It is atomic because threads may switch and read it at the same time.
    static std::atomic<bool> on{true};
    return on;
}

}  // namespace

// This only stores the choice: buildDisplayMeshes does not look at it, so a caller has to ask
// before building.
void setSlicingBuildsDisplayMeshes(bool on) { buildsDisplayMeshes() = on; }

bool slicingBuildsDisplayMeshes() { return buildsDisplayMeshes(); }

// --- texture matrices -------------------------------------------------------------

namespace {

// (x, y, z) R = (x, -z, y): the y axis turned into the z axis.
vnLinear::AffineMatrix yToZ() {
    // Points are row vectors, so row i is where axis i goes, and row 3 of a matrix holds the
    // shift.
    vnLinear::AffineMatrix r;
    r.m[0][0] = 1, r.m[0][1] = 0, r.m[0][2] = 0;
    r.m[1][0] = 0, r.m[1][1] = 0, r.m[1][2] = 1;
    r.m[2][0] = 0, r.m[2][1] = -1, r.m[2][2] = 0;
    return r;
}

// A part without thickness gets a scale of 0 instead of infinity.
double inverseOf(double v) { return v > 0 ? 1 / v : 0; }

// Scales by (su, 1/2t, 1/2t) after the turn, centred on the thickness.
vnLinear::AffineMatrix acrossThickness(double t, double su, double u0) {
    // The steps stand in reverse order of their effect: a point is turned, shifted by t, scaled,
    // and last moved by u0, which is therefore not scaled. With t = 2, z from -2 to 2 becomes a
    // second coordinate from 1 to 0.
    vnLinear::AffineMatrix m;
    m.m[3][0] = u0;
    const double s = inverseOf(2 * t);
    m.scaleLocal(su, s, s);
    m.translateLocal(0, t, t);
    m.preMultiply(yToZ());
    return m;
}

}  // namespace

vnLinear::AffineMatrix thicknessTextureMatrix(const vnLinear::Vector& offset, double u0) {
    return acrossThickness(offset.length(), 1, u0);
}

vnLinear::AffineMatrix boxTextureMatrix(const vnLinear::Box3& box, double u0) {
    const vnLinear::Vector d(box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z);
    // Only the size of the box counts, not its place. A box of 3 by 4 by 12 has g = 13, so
    // coordinates from -13 to 13 map to 0 to 1 and the origin to 0.5, before u0 is added.
    const double g = d.length();
    vnLinear::AffineMatrix m;
    m.m[3][0] = u0;
    const double s = inverseOf(2 * g);
    m.scaleLocal(s, s, s);
    m.translateLocal(g, g, g);
    return m;
}

vnLinear::AffineMatrix sideTextureMatrix(const vnLinear::Vector& offset) {
    // Stays 1 when there is no loader, no image or an image without size.
    double aspect = 1;  // H / W
    if (akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>()) {
        const akRES::ImageKey key = loader->getImageKey(vnString::CString("DMD//CardboardSide"));
        const int w = key ? akRES::imageWidth(key) : 0, h = key ? akRES::imageHeight(key) : 0;
        if (w > 0 && h > 0) aspect = double(h) / w;
    }
    const double t = offset.length();
    // With t = 2 and an image 400 wide and 100 high, the scale along x is 0.25 * 0.5 / 4 = 1/32,
    // so one image width covers 32 units. True proportions would give 16; the factor 0.5 stretches
    // it to twice that.
    return acrossThickness(t, aspect * 0.5 * inverseOf(2 * t), 0);
}

}  // namespace akDMA
