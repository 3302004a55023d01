/*
 * Covers a mesh's triangles greedily with strips, and turns strips, fans and polygon runs back
 * into triangles. MeshTriStrip::run starts at the lowest triangle not yet stripped, lets up to
 * three walkers try a strip through its different edges and keeps one of them. The walks leave
 * only temporary marks; run alone sets the used bits, which is what ends its loop.
 * meshRemapStripsAndFans works from the sequences stored in the mesh, so strips must be built
 * before it is called to take part. The edge list and the boxes only read their input.
 */
#include "Geom/vnGeomMeshStrip.h"

#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMeshSelect.h"

#include "Base/vnImplBase.h"
#include "Base/vnOSMessageLog.h"
#include "Base/vnOSSystem.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace vnGeom {

namespace {

// Stamps that tell whether a walk already took a triangle, without clearing per walk.
struct VisitMarks {
    explicit VisitMarks(int n) : marks(std::size_t(n), 0) {}
    void advance() {
        // At the largest stamp the marks are cleared and counting restarts at 1, so that an old
        // mark can't equal a new stamp.
        if (current == INT_MAX) {
            std::fill(marks.begin(), marks.end(), 0);
            current = 1;
        } else {
            ++current;
        }
    }
    // A triangle belongs to the present walk when its mark equals current. Zero means never
    // visited, which is why current starts at 1.
    std::vector<int> marks;
    int current = 1;
};

// One trial strip, in buffers allocated once and reused by every walk. Only the first length
// indices and length − 2 triangles are valid; whatever lies behind them is left from earlier
// walks.
struct StripWalker {
    StripWalker(const MeshTriangle* t, const MeshAdjTris* a, const BitArray* u, VisitMarks* v, int m)
        : triangles(t),
          adjacency(a),
          used(u),
          visits(v),
          maxLength(m),
          indices(std::size_t(m)),
          tris(std::size_t(m - 2)) {}

    int walk(int start, int k);

    const MeshTriangle* triangles;
    const MeshAdjTris* adjacency;
    const BitArray* used;
    VisitMarks* visits;
    int maxLength;
    std::vector<int> indices;
    // Entry i is the triangle formed by indices i to i + 2, hence two entries fewer than indices;
    // maxLength must be at least 3.
    std::vector<int> tris;
    int length = 0;
};

// Builds a strip from start that leaves it through the edge v[k], v[k + 1], and returns its number
// of indices. That edge is put last among the first three indices, because a strip continues
// across its last two. For triangles (0, 1, 2) and (2, 1, 3) with k = 1 the strip begins 0, 1, 2
// and goes on with 3.
int StripWalker::walk(int start, int k) {
    const MeshTriangle& first = triangles[start];
    indices[0] = first.v[(k + 2) % 3];
    indices[1] = first.v[k];
    indices[2] = first.v[(k + 1) % 3];
    tris[0] = start;
    visits->marks[std::size_t(start)] = visits->current;
    length = 3;
    const int* starts = adjacency->getStarts().readData();
    const int* list = adjacency->getList().readData();
    const int numVertices = adjacency->getStarts().size();
    const int listSize = adjacency->getList().size();
    int last = start;
    while (length < maxLength) {
        const MeshTriangle& t = triangles[last];
        const int a = t.v[k];
        const int b = t.v[(k + 1) % 3];
        // A corner outside the adjacency has no triangle list, so the strip ends before starts is
        // read out of range.
        if (a < 0 || a >= numVertices) break;
        // starts has one entry per vertex and no closing one, so the last vertex's list ends with
        // the whole list.
        const int end = a + 1 < numVertices ? starts[a + 1] : listSize;
        int next = -1;
        int p = 0;
        for (int e = starts[a]; e < end && next < 0; ++e) {
            const MeshTriangle& c = triangles[list[e]];
            for (int q = 0; q < 3; ++q) {
                // A neighbour of the same winding runs through the shared edge in the opposite
                // direction, b to a. One wound the other way doesn't match, and the strip stops
                // there.
                if (c.v[q] == b && c.v[(q + 1) % 3] == a) {
                    next = list[e];
                    p = q;
                    break;
                }
            }
        }
        // Triangles of finished strips and those already in this walk both end it; without the
        // second test a closed ring of triangles would be walked round again.
        if (next < 0 || used->isSet(next) || visits->marks[std::size_t(next)] == visits->current) break;
        const int m = length;
        indices[std::size_t(length++)] = triangles[next].v[(p + 2) % 3];
        tris[std::size_t(m - 2)] = next;
        visits->marks[std::size_t(next)] = visits->current;
        // The next exit edge joins the new vertex to the strip's previous index. Since winding
        // alternates along a strip, that index is corner p when m is odd and p + 1 when it is
        // even. In the example above m = 3 and p = 0 give k = 2, the edge from 3 to 2.
        k = (p + (m % 2) + 1) % 3;
        last = next;
    }
    // A new stamp frees this walk's triangles, so the trials from one start don't block each
    // other.
    visits->advance();
    return length;
}

}  // namespace

// The used bits are sized at construction, while run compares their count with the mesh's present
// triangle count, so the number of triangles must not change in between.
class MeshTriStripImpl : public vn::ImplBase {
public:
    MeshTriStripImpl(CompactMesh* m, const MeshAdjTris* a)
        : mesh(m), adjacency(a), triangles(m->getTriangles()), used(m->getNumTriangles()) {}

    CompactMesh* mesh;
    const MeshAdjTris* adjacency;
    const MeshTriangle* triangles;
    BitArray used;
};

MeshTriStrip::MeshTriStrip(CompactMesh* mesh, const MeshAdjTris* adjacency)
    : mImpl(new MeshTriStripImpl(mesh, adjacency)), mOwnsImpl(true) {}

MeshTriStrip::~MeshTriStrip() {
    if (mOwnsImpl) delete mImpl;
}

void MeshTriStrip::run(int maxLength, bool join) {
    vnOS::StopWatch watch;
    watch.start();
    // A strip holds at least one triangle.
    maxLength = std::max(maxLength, 3);
    CompactMesh* mesh = mImpl->mesh;
    const int n = mesh->getNumTriangles();
    const MeshTriangle* triangles = mesh->getTriangles();
    BitArray& used = mImpl->used;

    std::vector<int> out;
    std::vector<int> runs;
    // Upper bounds: a strip of t triangles has t + 2 indices, at most 3t, and joining adds no more
    // than 3 per strip.
    out.reserve(std::size_t(n) * (join ? 9 : 3));
    VisitMarks visits(n);
    StripWalker walkers[3] = {StripWalker(triangles, mImpl->adjacency, &used, &visits, maxLength),
                              StripWalker(triangles, mImpl->adjacency, &used, &visits, maxLength),
                              StripWalker(triangles, mImpl->adjacency, &used, &visits, maxLength)};

    int p = 0;
    while (used.setCount < n) {
        while (used.isSet(p)) ++p;
        // Each further walk is made only while no earlier one has reached maxLength. A skipped
        // walk counts as length 0 and so can't be chosen below with stale contents.
        int e = walkers[0].walk(p, 0);
        int g = 0;
        int f = 0;
        if (e < maxLength) g = walkers[1].walk(p, 1);
        if (e < maxLength && g < maxLength) f = walkers[2].walk(p, 2);
        const StripWalker& chosen = (e > g && e > f)   ? walkers[0]
                                    : (g > e && g > f) ? walkers[1]
                                                       : walkers[2];

        if (!join || runs.empty()) {
            out.insert(out.end(), chosen.indices.begin(), chosen.indices.begin() + chosen.length);
            runs.push_back(chosen.length);
        } else {
            // Degenerate triangles bridge to the next strip, which must start
            // at an even position to keep its winding.
            const int before = int(out.size());
            // After 5 indices the two repeats make 7, so one more is added and the next strip
            // starts at position 8; after 4 they make 6 and nothing more is needed.
            out.push_back(out.back());
            out.push_back(chosen.indices[0]);
            if (out.size() % 2 == 1) out.push_back(chosen.indices[0]);
            out.insert(out.end(), chosen.indices.begin(), chosen.indices.begin() + chosen.length);
            runs[0] += int(out.size()) - before;
        }
        // Only the chosen strip's triangles are used up. It contains p, so each round makes
        // progress.
        for (int i = 0; i < chosen.length - 2; ++i) used.set(chosen.tris[std::size_t(i)]);
    }

    mesh->setFanSizes(0, 0);
    mesh->setStripSizes(int(out.size()), int(runs.size()));
    if (!out.empty()) std::memcpy(mesh->getStripIndices(), out.data(), out.size() * sizeof(int));
    if (!runs.empty()) std::memcpy(mesh->getStripLengths(), runs.data(), runs.size() * sizeof(int));
    mesh->strips().starts.resize(0);

    MeshModification record(mesh, 2);
    record.setStripsAndFansChanged();
    mesh->applyModification(record);

    // A closed mesh has about two triangles per vertex and a long strip needs about one index per
    // triangle, so values near 1 mean few repeated indices.
    const double compactness = out.empty() ? 1.0 : 2.0 * mesh->getNumVertices() / double(out.size());
    meshDebugChannel().print("MeshTriStrip: triangles(%d) compactness(%f): %f s\n", n, compactness,
                             watch.stop());
}

namespace {

// A run of n indices gives n − 2 triangles and one shorter than 3 gives none: lengths 5, 2 and 3
// make 4.
int trianglesOfRuns(const MeshSequence& sequence) {
    int total = 0;
    const int* lengths = sequence.lengths.readData();
    for (int r = 0; r < sequence.getNumRuns(); ++r)
        if (lengths[r] >= 3) total += lengths[r] - 2;
    return total;
}

// New vertex k takes the components of old vertex newToOld[k].
void gatherFrom(float* to, const std::vector<float>& from, int components, const std::vector<int>& newToOld) {
    for (std::size_t k = 0; k < newToOld.size(); ++k)
        std::memcpy(to + k * std::size_t(components),
                    from.data() + std::size_t(newToOld[k]) * std::size_t(components),
                    sizeof(float) * std::size_t(components));
}

// A missing array gives an empty vector, which the caller takes as nothing to gather.
std::vector<float> copyOf(const float* data, int vertices, int components) {
    if (!data) return {};
    return std::vector<float>(data, data + std::size_t(vertices) * std::size_t(components));
}

}  // namespace

// Renumbers the indices in place, strips first and then fans, with one numbering and one simulated
// cache across both. With cacheSize 2 the indices 7, 8, 9, 7 become 0, 1, 2, 3, as 9 has pushed
// out 7; with cacheSize 3 the last becomes 0. A mesh without strip and fan indices ends with no
// vertices.
void meshRemapStripsAndFans(CompactMesh* mesh, int cacheSize, bool sequential) {
    vnOS::StopWatch watch;
    watch.start();
    const int s = mesh->getNumStripIndices();
    const int f = mesh->getNumFanIndices();
    const int v = mesh->getNumVertices();
    const int c = sequential ? 0 : std::max(cacheSize, 0);
    // Each index creates at most one vertex, so this size is enough.
    std::vector<int> newToOld(std::size_t(s) + std::size_t(f), -1);
    std::vector<int> ring(std::size_t(c), -1);
    int last = -1;
    int position = 0;

    for (MeshSequence* sequence : {&mesh->strips(), &mesh->fans()}) {
        int* indices = sequence->indices.writeData();
        for (int i = 0; i < sequence->getNumIndices(); ++i) {
            const int d = indices[i];
            // The ring is first in, first out: a hit doesn't renew an entry. With c = 0 it is
            // empty and every index misses.
            if (std::find(ring.begin(), ring.end(), d) == ring.end()) {
                newToOld[std::size_t(++last)] = d;
                indices[i] = last;
                if (c > 0) {
                    ring[std::size_t(position)] = d;
                    position = (position + 1) % c;
                }
            } else {
                // An old vertex may have several copies by now; searching backwards finds the
                // latest, the one the cache would still hold.
                int e = last;
                while (newToOld[std::size_t(e)] != d) --e;
                indices[i] = e;
            }
        }
    }
    newToOld.resize(std::size_t(last + 1));
    // Every index must name an old vertex before anything is gathered.
    for (int old : newToOld) VN_GEOM_ASSERT(old >= 0 && old < v);

    mesh->setNumTriangles(0);
    mesh->triangulateStripsAndFans();

    // The old values are copied first because the new order may read an old vertex after its slot
    // has been overwritten, or read it more than once.
    const std::vector<float> positions = copyOf(mesh->getVertices(), v, 3);
    const std::vector<float> normals = copyOf(mesh->getNormals(), v, 3);
    const std::vector<float> uvs = copyOf(mesh->getUVs(), v, 2);
    mesh->setNumVertices(last + 1);
    MeshModification record(mesh, 1);
    record.setStripsAndFansChanged();
    if (last >= 0) {
        if (!positions.empty()) gatherFrom(mesh->getVertices(), positions, 3, newToOld);
        if (!normals.empty()) {
            gatherFrom(mesh->getNormals(), normals, 3, newToOld);
            record.setNormalsChanged();
        }
        if (!uvs.empty()) {
            gatherFrom(mesh->getUVs(), uvs, 2, newToOld);
            record.setUVsChanged();
        }
    }
    mesh->applyModification(record);
    meshDebugChannel().print("meshRemapStripsAndFans: vertex increased %f, %f s\n",
                             v > 0 ? double(last + 1) / v : 0.0, watch.stop());
}

// Splits each polygon into a fan around its first index: 4, 5, 6, 7 gives (4, 5, 6) and (4, 6, 7).
// When it returns early, remap is left as it was.
void meshTriangulateSequences(CompactMesh* mesh, Remap* remap) {
    if (mesh->getNumTriangles() > 0 || mesh->getNumPolygons() == 0) return;
    const MeshSequence& polygons = mesh->polygons();
    // The same count sizes remap, so the loop below fills every entry.
    const int count = trianglesOfRuns(polygons);
    std::vector<MeshTriangle> triangles;
    triangles.reserve(std::size_t(count));
    if (remap) remap->resize(count, polygons.getNumRuns());
    const int* index = polygons.indices.readData();
    for (int r = 0; r < polygons.getNumRuns(); ++r) {
        const int len = polygons.lengths.readData()[r];
        for (int k = 2; k < len; ++k) {
            if (remap) remap->set(int(triangles.size()), r);
            triangles.emplace_back(index[0], index[k - 1], index[k]);
        }
        index += len;
    }
    mesh->setTriangles(int(triangles.size()), triangles.data());
}

void meshTriangulateSequences(CompactMesh* mesh) { meshTriangulateSequences(mesh, nullptr); }

// The returned pointer and edges are the same array, to be freed once. Triangles (0, 1, 2) and (2,
// 1, 3) give 5 edges, as 1–2 is shared.
vn::pair<int, int>* meshEdges(const CompactMesh* mesh, int& count, vn::pair<int, int>*& edges) {
    const int n = mesh->getNumTriangles();
    count = 0;
    edges = nullptr;
    if (n < 1) return nullptr;
    std::vector<vn::pair<int, int>> all;
    all.reserve(std::size_t(n) * 3);
    const MeshTriangle* t = mesh->getTriangles();
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const int a = t[i].v[k];
            const int b = t[i].v[(k + 1) % 3];
            all.emplace_back(std::min(a, b), std::max(a, b));
        }
    // unique drops only adjacent duplicates, so the sort must come first.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    count = int(all.size());
    edges = new vn::pair<int, int>[all.size()];
    std::copy(all.begin(), all.end(), edges);
    return edges;
}

// Overwrites the box instead of extending it. The corner indices are not checked against the
// positions.
void meshTriBoundingBox(const float* positions, const MeshTriangle& triangle, BoundingBox& box) {
    const float* a = positions + 3 * std::size_t(triangle.v[0]);
    const float* b = positions + 3 * std::size_t(triangle.v[1]);
    const float* c = positions + 3 * std::size_t(triangle.v[2]);
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(a[k], std::min(b[k], c[k]));
        box.max[k] = std::max(a[k], std::max(b[k], c[k]));
    }
}

// boxes must have room for count entries; box i belongs to triangle i.
void meshTriBoundingBoxes(const float* positions, const MeshTriangle* triangles, int count,
                          BoundingBox* boxes) {
    vnOS::StopWatch watch;
    watch.start();
    for (int i = 0; i < count; ++i) meshTriBoundingBox(positions, triangles[i], boxes[i]);
    meshDebugChannel().print("meshTriBoundingBoxes: %d triangles, %f s\n", count, watch.stop());
}

}  // namespace vnGeom
