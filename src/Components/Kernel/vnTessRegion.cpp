// The region triangulator's driver: input checks, the enclosing triangle,
// the timed steps, the removal of the outside and the index output.

#include "Kernel/vnTessRegion.h"

#include "Base/vnLinearGeometry.h"
#include "Base/vnOSMessageLog.h"
#include "Base/vnOSSystem.h"

#include <algorithm>
#include <cmath>

using vnGeom::TopoMeshEdge;
using vnGeom::TopoMeshFace;
using vnGeom::TopoMeshVertex;
using vnLinear::Point2;

namespace vnTess {

namespace {

// Orders faces by the address they hold.
struct FaceAddressLess {
    bool operator()(TopoMeshFace a, TopoMeshFace b) const {
        return reinterpret_cast<std::uintptr_t>(a.record) < reinterpret_cast<std::uintptr_t>(b.record);
    }
};

// Nothing out of range is read later: the runs lie inside the indices and
// name points that exist.
bool acceptable(const vn::vector<Point2>& points, int spreadCount, const vn::vector<int>& indices,
                const vn::vector<int>& runLengths) {
    const int n = points.size();
    if (n < 3 || spreadCount < 0 || spreadCount > n) return false;
    for (const Point2& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    int used = 0;
    for (int length : runLengths) {
        if (length < 0 || length > indices.size() - used) return false;
        used += length;
    }
    for (int k = 0; k < used; ++k)
        if (indices[k] < 0 || indices[k] >= n) return false;
    return true;
}

// The time of the step just ended, for a message at level; the watch starts
// afresh for the next step.
const char* lap(vnOS::StopWatch& watch, vnOS::MessageChannel& console, int level) {
    const double seconds = watch.stop();
    watch.reset();
    const char* text = console.getLevel() >= level ? console.formatSeconds(seconds).c_str() : "";
    watch.start();
    return text;
}

}  // namespace

RegionTriangulator::RegionTriangulator() = default;

RegionTriangulator::~RegionTriangulator() = default;

void RegionTriangulator::addIndexedVertex(int index, TopoMeshVertex v) {
    vertices[index] = v;
    // Vertices come in address order from the mesh's pool, so the end is
    // almost always the right place.
    vertexIndex.insert(vertexIndex.end(), vn::pair<const TopoMeshVertex, std::int32_t>(v, index));
}

int RegionTriangulator::indexOf(TopoMeshVertex v) const {
    const auto found = vertexIndex.find(v);
    return found == vertexIndex.end() ? -1 : found->second;
}

void RegionTriangulator::resetMesh() {
    // Blocks of about a quarter of the half-edges a triangulation of
    // pointCount points makes: a small region takes a little memory that the
    // next one reuses, rather than touching fresh megabytes each time.
    const std::uint64_t edgeBytes =
        (6 * std::uint64_t(std::max(pointCount, 0)) + 6) * sizeof(vnGeom::TopoMeshEdgeRecord);
    std::uint32_t blockBytes = 4096;
    while (blockBytes < vnGeom::TopoMeshImpl::kBlockBytes && blockBytes < edgeBytes / 4) blockBytes *= 2;
    // The last call's mesh serves again when its blocks are large enough:
    // nothing is given back to the system between regions of a row.
    if (mMesh && blockBytes <= mBlockBytes) {
        mMesh->clear();
    } else {
        mMesh.reset(new vnGeom::TopoMesh(blockBytes));
        mBlockBytes = blockBytes;
    }
    vertexIndex.clear();
    vertices.clear();
    skippedEdges = 0;
}

void RegionTriangulator::computeSuperTriangle(const vn::vector<Point2>& points, bool counterClockwise,
                                              Point2 corners[3]) {
    vnLinear::Box2 box(points.empty() ? Point2() : points[0]);
    for (const Point2& p : points) box.extend(p);
    const Point2 c = box.center();
    const double r = 2 * std::hypot(box.max.x - c.x, box.max.y - c.y);
    const double halfBase = r * 1.732050807568;
    const Point2 top(c.x, c.y + 2 * r), left(c.x - halfBase, c.y - r), right(c.x + halfBase, c.y - r);
    corners[0] = top;
    corners[1] = counterClockwise ? left : right;
    corners[2] = counterClockwise ? right : left;
}

void RegionTriangulator::initializeMesh(const vn::vector<Point2>& points) {
    pointCount = points.size();
    resetMesh();
    Point2 corners[3];
    computeSuperTriangle(points, counterClockwise, corners);
    const int n = points.size();
    vertices.resize(n + 3);
    TopoMeshVertex corner[3];
    for (int i = 0; i < 3; ++i) {
        corner[i] = mMesh->addVertex(vnLinear::Point(corners[i].x, corners[i].y, 0));
        addIndexedVertex(n + i, corner[i]);
    }
    mMesh->addTriangle(corner[0], corner[1], corner[2]);
}

void RegionTriangulator::removeOutsideFaces(const vn::vector<int>& indices,
                                            const vn::vector<int>& runLengths) {
    // Collected with repeats and put in address order once at the end.
    vn::vector<TopoMeshFace>& outside = mFaceScratch;
    outside.clear();
    int offset = 0;
    for (int run = 0; run < runLengths.size(); ++run) {
        const int length = runLengths[run];
        const int* w = indices.data() + offset;
        offset += length;
        if (length < 4 || w[0] != w[length - 1]) continue;
        const int count = length - 1;
        // Each loop edge is the outgoing edge of one vertex and the incoming
        // one of the next: look it up once.
        TopoMeshEdge out = mMesh->findEdge(vertices[w[count - 1]], vertices[w[0]]);
        for (int i = 0; i < count; ++i) {
            const TopoMeshVertex here = vertices[w[i]];
            const TopoMeshVertex after = vertices[w[(i + 1) % count]];
            const TopoMeshEdge in = out;
            out = mMesh->findEdge(here, after);
            if (!in || !out) continue;
            // Turn from the incoming edge to the outgoing one through the
            // faces on the run's outer side.
            for (TopoMeshEdge h = in.getTwin(); h && h != out; h = h.getPrev().getTwin())
                outside.push_back(h.getFace());
        }
    }
    std::sort(outside.begin(), outside.end(), FaceAddressLess());
    TopoMeshFace* const end = std::unique(outside.begin(), outside.end());
    for (TopoMeshFace* f = outside.begin(); f != end; ++f) mMesh->deleteFace(*f);
}

bool RegionTriangulator::toTriangleIndices(vn::vector<int>& triangles) const {
    std::size_t slots = 16;
    while (slots < 2 * std::size_t(vertices.size())) slots *= 2;
    const std::size_t mask = slots - 1;
    mIndexSlots.assign(slots, IndexSlot{nullptr, -1});
    auto slotOf = [mask](const vnGeom::TopoMeshVertexRecord* u) {
        return std::size_t((reinterpret_cast<std::uintptr_t>(u) >> 3) * 0x9E3779B97F4A7C15ull >> 40) & mask;
    };
    for (int i = 0; i < vertices.size(); ++i) {
        const vnGeom::TopoMeshVertexRecord* u = vertices[i].record;
        if (!u) continue;
        std::size_t k = slotOf(u);
        while (mIndexSlots[k].vertex && mIndexSlots[k].vertex != u) k = (k + 1) & mask;
        mIndexSlots[k] = IndexSlot{u, i};
    }
    auto indexOf = [&](TopoMeshVertex v) {
        for (std::size_t k = slotOf(v.record);; k = (k + 1) & mask) {
            if (mIndexSlots[k].vertex == v.record) return int(mIndexSlots[k].index);
            if (!mIndexSlots[k].vertex) return -1;
        }
    };
    triangles.reserve(triangles.size() + 3 * mMesh->getNumFaces());
    for (TopoMeshFace f = mMesh->getFirstFace(); f; f = f.getNextFace()) {
        const TopoMeshEdge e = f.getEdge();
        if (e.record->next->next->next != e.record) continue;
        const int a = indexOf(e.getVertex()), b = indexOf(e.getNext().getVertex()),
                  c = indexOf(e.getNext().getNext().getVertex());
        if (a < 0 || a >= pointCount || b < 0 || b >= pointCount || c < 0 || c >= pointCount) continue;
        triangles.push_back(a);
        triangles.push_back(b);
        triangles.push_back(c);
    }
    return triangles.size() >= 3;
}

bool RegionTriangulator::triangulate(const vn::vector<Point2>& points, int spreadCount,
                                     const vn::vector<int>& indices, const vn::vector<int>& runLengths,
                                     bool ccw, vn::vector<int>& triangles) {
    pointCount = points.size();
    counterClockwise = ccw;
    triangles.clear();
    if (!acceptable(points, spreadCount, indices, runLengths)) return false;

    if (pointCount == 3) {
        // The triangle as given, whatever its shape or turn.
        resetMesh();
        vertices.resize(3);
        TopoMeshVertex v[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = mMesh->addVertex(vnLinear::Point(points[i].x, points[i].y, 0));
            addIndexedVertex(i, v[i]);
        }
        mMesh->addTriangle(v[0], v[1], v[2]);
        toTriangleIndices(triangles);
        return true;
    }

    vnOS::MessageChannel& console = vnOS::MessageLog::instance()[0];
    vnOS::MessageLog::IndentScope indent(0);
    vnOS::StopWatch watch;
    watch.start();

    initializeMesh(points);
    console.print(3, "CDT initialization: %s\n", lap(watch, console, 3));

    const bool inserted = insertPoints(points, spreadCount);
    console.print(3, "CDT inserted points [%d]: %s\n", pointCount, lap(watch, console, 3));
    if (!inserted) return false;

    const bool constrained = insertConstrainedEdges(indices, runLengths);
    const double edgeSeconds = watch.stop();
    if (constrained && skippedEdges >= 1)
        console.print(1, "CDT insert constrained edges failed on [%d] edges.\n", skippedEdges);
    int runTotal = 0;
    for (int length : runLengths) runTotal += length;
    console.print(3, "CDT insert constrained edges[%d] : %s\n", runTotal,
                  console.getLevel() >= 3 ? console.formatSeconds(edgeSeconds).c_str() : "");
    if (!constrained) return false;
    watch.reset();
    watch.start();

    removeOutsideFaces(indices, runLengths);
    console.print(3, "CDT invalidate outside faces : %s\n", lap(watch, console, 3));

    const bool written = toTriangleIndices(triangles);
    console.print(3, "CDT convert topomesh to triangle indices: %s\n", lap(watch, console, 3));
    return written;
}

bool triangulateRegion(RegionTriangulator& triangulator, const vn::vector<Point2>& points, int spreadCount,
                       const vn::vector<int>& indices, const vn::vector<int>& runLengths,
                       bool counterClockwise, vn::vector<int>& triangles) {
    return triangulator.triangulate(points, spreadCount, indices, runLengths, counterClockwise, triangles);
}

}  // namespace vnTess
