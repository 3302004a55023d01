/*
 * Looks for edges with more than two triangles and for vertices whose surrounding triangles fall
 * into separate pieces, and repairs either. VertexFan does the local work: gather loads the
 * triangles around one vertex, and tallyEdges and isConnected then examine what was gathered last.
 * meshManifold writes its findings to a report, and meshRepairManifold acts on it with the
 * adjacency of the still unchanged mesh. The bounding box is a separate job, in which the threads
 * scan their own vertex ranges and the partial boxes are merged.
 */
#include "Geom/vnGeomMeshManifold.h"

#include "Geom/vnGeomEntity.h"

#include "Base/vnOSSystem.h"
#include "Base/vnThreadedAlg.h"

#include <algorithm>
#include <cfloat>

namespace vnGeom {

namespace {

// A vertex's list ends where the next one starts, and the last ends with the whole list. With
// starts 0, 3, 5 and 9 list entries, vertex 1 has 2 triangles and vertex 2 has 4. An index outside
// the starts counts as having none.
int adjacencyCount(const MeshAdjTris& adjacency, int vertex) {
    const int n = adjacency.getStarts().size();
    if (vertex < 0 || vertex >= n) return 0;
    const int* s = adjacency.getStarts().readData();
    const int end = vertex + 1 < n ? s[vertex + 1] : adjacency.getList().size();
    return end - s[vertex];
}

// Does no range check: the vertex must have an entry in the starts.
const int* adjacencyList(const MeshAdjTris& adjacency, int vertex) {
    return adjacency.getList().readData() + adjacency.getStarts().readData()[vertex];
}

// Expects triangles rotated by gather, with the centre in v[0]. A common outer vertex then means a
// common edge through the centre, whichever way the two triangles wind.
bool touches(const EdgeAdjTriangle& a, const EdgeAdjTriangle& b) {
    return a.v[1] == b.v[1] || b.v[1] == a.v[2] || a.v[1] == b.v[2] || a.v[2] == b.v[2];
}

}  // namespace

// VertexFan --------------------------------------------------------------------

void VertexFan::gather(const MeshAdjTris& adjacency, int vertex, const MeshTriangle* all) {
    n = adjacencyCount(adjacency, vertex);
    triangles.resize(n);
    if (n == 0) return;
    // The corners are written as one run of ints, so EdgeAdjTriangle must stay exactly three
    // packed 32-bit values.
    adjacency.getTriangleCorners(vertex, &triangles[0].v[0], all);
    for (EdgeAdjTriangle& t : triangles) {
        const std::int32_t a = t.v[0], b = t.v[1], c = t.v[2];
        // Rotating rather than swapping keeps the winding: around centre 7, corners 4, 7, 9 become
        // 7, 9, 4.
        if (b == vertex && a != vertex)
            t = {{b, c, a}};
        else if (c == vertex && a != vertex && b != vertex)
            t = {{c, a, b}};
    }
}

void VertexFan::count(int a, int b) {
    // Ordering the ends makes a-b and b-a the same edge.
    const std::int32_t lo = std::min(a, b), hi = std::max(a, b);
    for (int i = 0; i < numEdges; ++i)
        if (edges[std::size_t(i)].lo == lo && edges[std::size_t(i)].hi == hi) {
            ++edges[std::size_t(i)].uses;
            return;
        }
    edges[std::size_t(numEdges++)] = {lo, hi, 1};
}

bool VertexFan::tallyEdges(MeshEdgeList* out) {
    numEdges = 0;
    // Two edges per triangle is the most count can add, so this is room enough. Entries from
    // numEdges on are left over from earlier fans and must not be read.
    if (edges.size() < std::size_t(2 * n)) edges.assign(std::size_t(2 * n), FanEdge{0, 0, 0});
    for (int i = 0; i < n; ++i) {
        const EdgeAdjTriangle& t = triangles[i];
        // Just the two edges through the centre are counted; the third belongs to the fans of its
        // own ends.
        count(t.v[0], t.v[1]);
        count(t.v[0], t.v[2]);
    }
    if (numEdges == 0) return true;
    bool clean = true;
    for (int i = 0; i < numEdges; ++i) {
        const FanEdge& e = edges[std::size_t(i)];
        // One use is a border edge and two an inner edge; from three on the surface branches.
        if (e.uses < 3) continue;
        clean = false;
        if (!out) return false;
        out->push_back(vn::pair<int, int>(e.lo, e.hi));
    }
    return clean;
}

bool VertexFan::isConnected() {
    // Returns without writing labels or pieces, so read those after a false result.
    if (n == 1) return true;
    labels.resize(n);
    pieces = 0;
    // Triangles join pieces one by one. With outer vertices (1,2), (3,4), (2,3), the first two get
    // labels 0 and 1; the third touches both, and the pieces merge into 0.
    for (int j = 0; j < n; ++j) {
        int k = 0;
        while (k < j && !touches(triangles[k], triangles[j])) ++k;
        if (k == j) {
            labels[j] = pieces++;
            continue;
        }
        labels[j] = labels[k];
        for (int l = k + 1; l < j; ++l) {
            if (labels[l] == labels[k] || !touches(triangles[l], triangles[j])) continue;
            const int lo = std::min(labels[k], labels[l]), hi = std::max(labels[k], labels[l]);
            // Labels above the removed one move down, so they stay 0 to pieces - 1 without gaps;
            // the repair turns them directly into vertex indices.
            for (int m = 0; m < j; ++m) {
                if (labels[m] == hi)
                    labels[m] = lo;
                else if (labels[m] > hi)
                    --labels[m];
            }
            --pieces;
            labels[j] = lo;
            // One merge is enough as long as no edge has more than two uses, because a new
            // triangle then touches at most two earlier ones. Callers therefore check the edges
            // first.
            break;
        }
    }
    return pieces < 2;
}

// Manifold test ----------------------------------------------------------------

void meshManifold(const CompactMesh& mesh, const MeshAdjTris& adjacency, ManifoldReport& report) {
    vnOS::StopWatch watch;
    watch.start();
    const int numVertices = mesh.getNumVertices();
    report.badVertices.resize(numVertices);
    report.badEdges.clear();
    const MeshTriangle* all = mesh.getTriangles();
    const int numAdjacent = std::min(numVertices, adjacency.getStarts().size());
    VertexFan fan;
    for (int v = 0; v < numAdjacent; ++v) {
        // One triangle can neither overuse an edge nor fall into pieces.
        if (adjacencyCount(adjacency, v) < 2) continue;
        fan.gather(adjacency, v, all);
        fan.tallyEdges(&report.badEdges);
    }
    // An edge is found from both of its ends, so sorting brings the repeats together for removal.
    std::sort(report.badEdges.begin(), report.badEdges.end());
    report.badEdges.erase(std::unique(report.badEdges.begin(), report.badEdges.end()), report.badEdges.end());
    if (report.badEdges.empty())
        for (int v = 0; v < numAdjacent; ++v) {
            if (adjacencyCount(adjacency, v) < 2) continue;
            fan.gather(adjacency, v, all);
            if (!fan.isConnected()) report.badVertices.set(v);
        }
    meshDebugChannel().print(
        "meshManifold:  vertices %d  triangles %d: %f s\n               badVertexAdj(%d) badEdgeAdj(%d)\n",
        numVertices, mesh.getNumTriangles(), watch.elapsed(), int(report.badVertices.setCount),
        report.badEdges.size());
}

// Bounding box -----------------------------------------------------------------

namespace {

class BoundingBoxAlg : public vnUtil::ThreadedAlg {
public:
    BoundingBoxAlg(const float* positions, int count) : mPositions(positions), mCount(count) {}

    void prepare(int numThreads) override {
        boxes.assign(std::size_t(numThreads), BoundingBox());
        for (BoundingBox& b : boxes)
            for (int k = 0; k < 3; ++k) b.min[k] = b.max[k] = 0;
    }

    void threadFunc(int thread, int numThreads) override {
        BoundingBox& box = boxes[std::size_t(thread)];
        box = BoundingBox();
        // The first r threads take one vertex more. Ten vertices on four threads give 0-3, 3-6,
        // 6-8 and 8-10, the end being exclusive.
        const int q = mCount / numThreads, r = mCount % numThreads;
        const int first = thread * q + std::min(thread, r), last = (thread + 1) * q + std::min(thread + 1, r);
        for (int i = first; i < last; ++i)
            for (int k = 0; k < 3; ++k) {
                const float c = mPositions[3 * std::size_t(i) + k];
                // Two separate tests, because the first vertex has to set both limits. A NaN fails
                // both and is passed over.
                if (box.min[k] > c) box.min[k] = c;
                if (box.max[k] < c) box.max[k] = c;
            }
    }

    std::vector<BoundingBox> boxes;

private:
    const float* mPositions;
    int mCount;
};

}  // namespace

void meshBoundingBox(const CompactMesh& mesh, BoundingBox& box) {
    vnOS::StopWatch watch;
    watch.start();
    const int n = mesh.getNumVertices();
    const float* positions = mesh.getVertices();
    box = BoundingBox();
    if (positions && n > 0) {
        BoundingBoxAlg alg(positions, n);
        vnUtil::getThreadPool()->run(alg);
        for (const BoundingBox& b : alg.boxes) box.extend(b);
    }
    meshDebugChannel().print("meshBoundingBox: %d vertices  %f s\n", n, watch.elapsed());
}

// Repair -----------------------------------------------------------------------

void meshRepairManifold(CompactMesh* mesh, const MeshAdjTris& adjacency, const ManifoldReport& report) {
    const int numVertices = mesh->getNumVertices();
    const int numTriangles = mesh->getNumTriangles();
    const MeshTriangle* all = mesh->getTriangles();
    VertexFan fan;

    if (!report.badEdges.empty()) {
        BitArray& selection = mesh->getTriangleSelection();
        selection.resize(numTriangles);
        std::vector<int> around;
        for (const auto& edge : report.badEdges) {
            const int d = edge.first;
            if (d < 0 || d >= numVertices) continue;
            fan.gather(adjacency, d, all);
            fan.tallyEdges();
            // Handles all the overused edges at d, not just the reported one; meeting them again
            // through another report entry sets the same bits.
            for (int e = 0; e < fan.numEdges; ++e) {
                const FanEdge tally = fan.edges[std::size_t(e)];
                if (tally.uses < 3) continue;
                around.clear();
                const int count = adjacencyCount(adjacency, tally.lo);
                const int* list = adjacencyList(adjacency, tally.lo);
                for (int i = 0; i < count; ++i) {
                    const MeshTriangle& t = all[list[i]];
                    if (t.v[0] == tally.hi || t.v[1] == tally.hi || t.v[2] == tally.hi)
                        around.push_back(list[i]);
                }
                // The number of triangles at the corner opposite the edge, or 0 if there is no
                // such corner.
                auto valence = [&](int t) {
                    for (int k = 0; k < 3; ++k) {
                        const int v = all[t].v[k];
                        if (v != tally.lo && v != tally.hi) return adjacencyCount(adjacency, v);
                    }
                    return 0;
                };
                // Equal valences keep the lower triangle first.
                std::stable_sort(around.begin(), around.end(),
                                 [&](int a, int b) { return valence(a) < valence(b); });
                // The two triangles with the best connected third corner survive. With valences 2,
                // 3, 5, 6 the first two are selected. Writing i + 2 avoids an unsigned wrap when
                // there are fewer than two.
                for (std::size_t i = 0; i + 2 < around.size(); ++i)
                    if (around[i] < numTriangles) selection.set(around[i]);
            }
        }
        mesh->getVertexSelection().resize(numVertices);
        MeshSelect(*mesh, adjacency).selectVerticesFromTriangles();
        MeshDelete record(*mesh);
        meshDeleteSelected(record);
        // A report with bad edges lists no bad vertices, so bow-ties need a new test after this.
        return;
    }
    if (report.badVertices.setCount == 0) return;

    // Leaves the fan of v loaded, since both loops below read its pieces and labels. Splitting one
    // vertex does not disturb its neighbours: triangles sharing an edge are in one piece at both
    // ends and get the same new index.
    auto splits = [&](int v) {
        if (v >= report.badVertices.count || !report.badVertices.isSet(v)) return false;
        fan.gather(adjacency, v, mesh->getTriangles());
        return fan.tallyEdges() && !fan.isConnected();
    };
    int newCount = numVertices;
    // One piece keeps the old vertex, so a fan of three needs two new ones. Counting first lets
    // the mesh grow once.
    for (int v = 0; v < numVertices; ++v)
        if (splits(v)) newCount += fan.pieces - 1;
    if (newCount == numVertices) return;
    mesh->setNumVertices(newCount);
    int next = numVertices;
    for (int v = 0; v < numVertices; ++v) {
        // A fan can only split as it did in the counting pass; the bound keeps it so.
        if (!splits(v) || next + fan.pieces - 1 > newCount) continue;
        const int* list = adjacencyList(adjacency, v);
        // Fetched after the vertex count changed, as pointers from before may no longer hold.
        MeshTriangle* triangles = mesh->getTriangles();
        float* positions = mesh->getVertices();
        for (int i = 0; i < fan.n; ++i) {
            const int u = fan.labels[i];
            if (u == 0) continue;
            // Piece 0 keeps v and piece 1 takes next. With next at 100 and three pieces, the
            // targets are 100 and 101, and next becomes 102.
            const int target = next - 1 + u;
            MeshTriangle& t = triangles[list[i]];
            for (int k = 0; k < 3; ++k)
                if (t.v[k] == v) t.v[k] = target;
            std::copy(positions + 3 * std::size_t(v), positions + 3 * std::size_t(v) + 3,
                      positions + 3 * std::size_t(target));
        }
        next += fan.pieces - 1;
    }
    MeshModification modification(mesh, 1);
    mesh->applyModification(modification);
}

}  // namespace vnGeom
