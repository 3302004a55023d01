/*
 * Finds the triangles of one mesh that cross each other, testing just the pairs that share an
 * octree cell. MeshIntersectImpl computes the triangle boxes up front, and the first search turns
 * the cell-to-triangle lists into triangle-to-cell lists, which later searches reuse.
 * SelfIntersectAlg splits the triangles into chunks; a thread writes to its own marks and queue,
 * so no locking is needed. meshSelfIntersect joins the queues after the run, so the order of the
 * result depends on which thread took which chunk.
 */
#include "Geom/vnGeomMeshIntersect.h"

#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomNormalize.h"
#include "Geom/vnGeomTriangle.h"

#include "Base/vnImplBase.h"
#include "Base/vnOSMessageLog.h"
#include "Base/vnOSSystem.h"
#include "Base/vnThreadedAlg.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace vnGeom {

bool meshTrianglesCross(const float* vertices, const MeshTriangle& a, const MeshTriangle& b,
                        vnLinear::Point& from, vnLinear::Point& to) {
    // Neighbours touch along their common edge or corner, which is no crossing. Sharing is judged
    // by index: two vertices at the same position with different indices do not count as shared.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a.v[i] == b.v[j]) return false;
    const auto corner = [vertices](int v) {
        const float* p = vertices + 3 * std::size_t(v);
        return vnLinear::Point(p[0], p[1], p[2]);
    };
    const vnLinear::Point c[6] = {corner(a.v[0]), corner(a.v[1]), corner(a.v[2]),
                                  corner(b.v[0]), corner(b.v[1]), corner(b.v[2])};
    // The touch tolerance is derived from the six corners of this pair.
    return triangleTriangleIntersect(c[0], c[1], c[2], c[3], c[4], c[5], from, to, triangleTouchTolerance(c));
}

class MeshIntersectImpl : public vn::ImplBase {
public:
    MeshIntersectImpl(const CompactMesh* m, const Octree* o, const OctreeTris* p)
        : mesh(m), octree(o), partition(p) {
        boxes.resize(m->getNumTriangles());
        if (m->getNumTriangles() > 0)
            meshTriBoundingBoxes(m->getVertices(), m->getTriangles(), m->getNumTriangles(),
                                 boxes.writeData());
    }

    const CompactMesh* mesh;
    const Octree* octree;
    const OctreeTris* partition;
    Array<BoundingBox> boxes;
    // For a triangle, the cells that list it; stays empty until the first meshSelfIntersect.
    IndexLists triangleCells;
};

MeshIntersect::MeshIntersect(const CompactMesh* mesh, const Octree* octree, const OctreeTris* partition)
    : mImpl(new MeshIntersectImpl(mesh, octree, partition)), mOwnsImpl(true) {}

MeshIntersect::~MeshIntersect() {
    if (mOwnsImpl) delete mImpl;
}

namespace {

// Remembers which triangles were already met for the current one. An entry equal to current means
// met, so raising current forgets them all without rewriting the array; current starts at 1
// because the entries start at 0.
struct VisitMarks {
    explicit VisitMarks(int n) : marks(std::size_t(n), 0) {}
    std::vector<int> marks;
    int current = 1;
};

class SelfIntersectAlg : public vnUtil::ThreadedChunkAlg {
public:
    SelfIntersectAlg(const MeshIntersectImpl& impl)
        : mesh(*impl.mesh),
          partition(impl.partition->getLists()),
          triangleCells(impl.triangleCells),
          boxes(impl.boxes.readData()),
          numTriangles(impl.mesh->getNumTriangles()),
          triangles(impl.mesh->getTriangles()),
          vertices(impl.mesh->getVertices()) {
        numChunks = 100;
    }

    void prepare(int numThreads) override {
        marks.assign(std::size_t(numThreads), VisitMarks(numTriangles));
        queues.assign(std::size_t(numThreads), std::deque<MeshIntersectPair>());
    }

    void runChunk(int chunk, int thread, int numThreads) override;

    // The marks are scratch and go now; the queues stay because meshSelfIntersect still has to
    // collect them.
    void finalize() override { marks.clear(); }

    const CompactMesh& mesh;
    const IndexLists& partition;
    const IndexLists& triangleCells;
    const BoundingBox* boxes;
    int numTriangles;
    const MeshTriangle* triangles;
    const float* vertices;
    std::vector<VisitMarks> marks;
    std::vector<std::deque<MeshIntersectPair>> queues;
};

void SelfIntersectAlg::runChunk(int chunk, int thread, int numThreads) {
    (void)numThreads;
    // A cancelled chunk adds nothing, but pairs queued by earlier chunks remain.
    if (isCancelled(thread)) return;
    int begin = 0;
    int end = 0;
    meshChunkRange(numTriangles, chunk, numChunks, begin, end);
    VisitMarks& visits = marks[std::size_t(thread)];
    std::deque<MeshIntersectPair>& queue = queues[std::size_t(thread)];
    const int* cellItems = triangleCells.items.readData();
    const int* listItems = partition.items.readData();

    for (int i = begin; i < end; ++i) {
        const MeshTriangle& ti = triangles[i];
        for (int e = triangleCells.listBegin(i); e < triangleCells.listEnd(i); ++e) {
            const int cell = cellItems[e];
            for (int f = partition.listBegin(cell); f < partition.listEnd(cell); ++f) {
                const int j = listItems[f];
                // A pair is tested from its higher index alone, and once however many cells it
                // shares. Triangles 3 and 7 sharing two cells are tested when i is 7 in the first
                // cell; in the second, the mark on 3 skips them.
                if (j >= i || visits.marks[std::size_t(j)] == visits.current) continue;
                // Marked before the box test, so a rejected pair is not tried again in the next
                // shared cell.
                visits.marks[std::size_t(j)] = visits.current;
                if (!boxes[i].intersects(boxes[j])) continue;
                vnLinear::Point from;
                vnLinear::Point to;
                if (!meshTrianglesCross(vertices, ti, triangles[j], from, to)) continue;
                // The same two end points are stored twice, once in the weights of each triangle.
                for (int t : {i, j}) {
                    MeshIntersectPair record;
                    record.first.setFromPoint(t, vertices, triangles, from);
                    record.second.setFromPoint(t, vertices, triangles, to);
                    queue.push_back(record);
                }
            }
        }
        // Raising current past INT_MAX would overflow, so the marks are wiped and the count
        // restarts.
        if (visits.current == INT_MAX) {
            std::fill(visits.marks.begin(), visits.marks.end(), 0);
            visits.current = 1;
        } else {
            ++visits.current;
        }
    }
    reportProgress(thread, chunk / 100.0);
}

}  // namespace

void meshSelfIntersect(MeshIntersect& intersect, vnUtil::Progress* progress,
                       std::deque<MeshIntersectPair>& result) {
    vnOS::StopWatch watch;
    watch.start();
    MeshIntersectImpl& impl = *intersect.getImpl();
    const int n = impl.mesh->getNumTriangles();
    // Must be complete before the chunks run, because the worker threads read these lists without
    // a lock.
    if (impl.triangleCells.getNumLists() == 0 && n > 0)
        impl.triangleCells.invert(n, impl.partition->getLists());

    SelfIntersectAlg alg(impl);
    alg.setProgress(progress);
    vnUtil::getThreadPool()->runChunks(alg);

    result.clear();
    for (std::deque<MeshIntersectPair>& queue : alg.queues) {
        result.insert(result.end(), queue.begin(), queue.end());
        queue.clear();
    }
    meshDebugChannel().print(
        "vnGeom::meshSelfIntersect: %d triangles\n    %d tri/tri intersections\n    %f s\n", n,
        int(result.size()), watch.stop());
}

}  // namespace vnGeom
