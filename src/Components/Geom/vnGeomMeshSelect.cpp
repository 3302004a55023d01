/*
 * Selects, deletes, extracts and searches triangles of a mesh. Deletion turns selection bits into
 * Remap tables from old to new indices, packs the arrays in place, renumbers triangles, lines and
 * polygons, and hands the tables on in a MeshModification. MeshSelect prepares this by marking the
 * corners of the selected triangles, since a partial deletion removes only marked vertices.
 * Extraction checks a subset and copies it into a destination mesh. The small-angle search yields
 * edges, which meshTrianglesOfEdges turns into a triangle list that meshDeleteTriangles can take;
 * both need an adjacency that matches the mesh.
 */
#include "Geom/vnGeomMeshSelect.h"

#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomNormalize.h"
#include "Geom/vnGeomTriangle.h"

#include "Base/vnOSSystem.h"
#include "Base/vnThreadedAlg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vnGeom {

namespace {

// Indices past the end of the bit array read as not selected, which covers selections sized for a
// smaller mesh.
bool isSelected(const BitArray& bits, int i) { return i < bits.count && bits.isSet(i); }

// The triangles listed for a vertex in the adjacency.
void adjacentRange(const MeshAdjTris& adjacency, int vertex, const int*& first, const int*& last) {
    const int numStarts = adjacency.getStarts().size();
    first = last = nullptr;
    // A vertex outside the adjacency leaves both pointers null, so a loop from first to last runs
    // zero times.
    if (vertex < 0 || vertex >= numStarts) return;
    const int* starts = adjacency.getStarts().readData();
    const int* list = adjacency.getList().readData();
    // The last vertex has no following start, so its range ends with the list. With starts 0, 2, 5
    // and a list of 7, vertex 1 owns entries 2 to 4 and vertex 2 owns entries 5 and 6.
    const int end = vertex + 1 < numStarts ? starts[vertex + 1] : adjacency.getList().size();
    first = list + starts[vertex];
    last = list + end;
}

}  // namespace

// Remap ----------------------------------------------------------------------

Remap::Remap(int oldCount, int count) : newCount(count) { map.resize(oldCount); }

// Survivors are numbered in their old order and deleted entries get -1. With only entry 1 of four
// deleted, the map is 0, -1, 1, 2 and newCount is 3. A new index is never above the old one, which
// is what lets meshDeleteSelected pack arrays in place.
void Remap::fromDeleted(const BitArray& deleted) {
    map.resize(deleted.count);
    int* out = map.writeData();
    int next = 0;
    for (int i = 0; i < deleted.count; ++i) out[i] = deleted.isSet(i) ? -1 : next++;
    newCount = deleted.count - deleted.setCount;
}

void Remap::resize(int oldCount, int count) {
    map.resize(oldCount);
    newCount = count;
}

// Fills the map at its present size and leaves newCount as it is, so the caller must have set both
// through the constructor or resize.
void Remap::setIdentity() {
    int* out = map.writeData();
    for (int i = 0; i < map.size(); ++i) out[i] = i;
}

// Rewrites indices in place. Values outside the map, such as -1, pass through unchanged, while the
// index of a deleted entry becomes -1. Applying the same map twice would renumber values that are
// already new.
void Remap::apply(int* values, int count) const {
    const int* m = map.readData();
    const int size = map.size();
    for (int i = 0; i < count; ++i)
        if (values[i] >= 0 && values[i] < size) values[i] = m[values[i]];
}

// Deletion -------------------------------------------------------------------

void meshDeleteSelected(MeshDelete& record) {
    CompactMesh& mesh = *record.mesh;
    BitArray& vertexSelection = mesh.getVertexSelection();
    BitArray& triangleSelection = mesh.getTriangleSelection();
    const int n = mesh.getNumTriangles(), v = mesh.getNumVertices();

    // Selections may be sized for an older state of the mesh: bits past the
    // current counts are ignored.
    BitArray deletedTriangles(n);
    for (int i = 0; i < n; ++i)
        if (isSelected(triangleSelection, i)) deletedTriangles.set(i);
    // Selected vertices alone delete nothing: without a selected triangle the mesh and the record
    // stay as they are.
    if (deletedTriangles.setCount == 0) return;

    vnOS::DebugChannel& log = meshDebugChannel();
    // Lines and polygons outlive the record, so they keep their vertices.
    const bool hasLinesOrPolygons = mesh.getNumLines() > 0 || mesh.getNumPolygonIndices() > 0;
    // With every triangle gone and no line or polygon left to serve, all vertices go as well,
    // whether they are selected or not.
    if (deletedTriangles.setCount == n && !hasLinesOrPolygons) {
        log.print("meshDeleteSelected:  deleting all vertices(%d) and triangles(%d)\n", v, n);
        vn::Reference<Remap> remap = new Remap(v, 0);
        // The record still gets a full table, in which each old vertex maps to -1.
        std::fill(remap->map.writeData(), remap->map.writeData() + v, -1);
        record.vertexRemap = remap;
        mesh.setNumTriangles(0);
        mesh.setNumVertices(0);
        vertexSelection.resize(0);
        triangleSelection.resize(0);
        MeshModification modification(&mesh, 1);
        mesh.applyModification(modification);
        return;
    }

    vnOS::StopWatch watch;
    watch.start();
    // Starts from the selected vertices and then takes back each one that a remaining triangle,
    // line or polygon uses. With triangles (0, 1, 2) and (2, 1, 3), deleting the first with its
    // corners selected removes only vertex 0, and the survivor becomes (1, 0, 2). An unselected
    // vertex stays even if nothing uses it any more.
    BitArray deleted(v);
    for (int i = 0; i < v; ++i)
        if (isSelected(vertexSelection, i)) deleted.set(i);
    // Taken before the loops below clear bits, so the log shows the selected number, not the
    // deleted one.
    int numSelectedVertices = deleted.setCount;
    const MeshTriangle* triangles = mesh.getTriangles();
    for (int t = 0; t < n; ++t) {
        if (deletedTriangles.isSet(t)) continue;
        for (int k = 0; k < 3; ++k) {
            const int corner = triangles[t].v[k];
            if (corner >= 0 && corner < v) deleted.clear(corner);
        }
    }
    const MeshLine* lines = mesh.getLines();
    for (int i = 0; i < mesh.getNumLines(); ++i)
        for (int corner : lines[i].v)
            if (corner >= 0 && corner < v) deleted.clear(corner);
    // Negative entries are skipped, since they cannot name a vertex.
    const int* polygonIndices = mesh.getPolygonIndices();
    for (int i = 0; i < mesh.getNumPolygonIndices(); ++i)
        if (polygonIndices[i] >= 0 && polygonIndices[i] < v) deleted.clear(polygonIndices[i]);
    log.print("meshDeleteSelected:  vertices %d(%d)  triangles %d(%d)\n", numSelectedVertices, v,
              deletedTriangles.setCount, n);

    vn::Reference<Remap> vertexRemap = new Remap(v, v - deleted.setCount);
    vertexRemap->fromDeleted(deleted);
    record.vertexRemap = vertexRemap;
    const int* map = vertexRemap->map.readData();

    int kept = 0;
    if (float* positions = mesh.getVertices()) {
        // Must run upwards: map[i] is at most i, so a write lands on a slot that has already been
        // read. Before the first deleted vertex source and target are the same address, which
        // memmove allows.
        for (int i = 0; i < v; ++i)
            if (map[i] >= 0) {
                std::memmove(positions + 3 * map[i], positions + 3 * i, 3 * sizeof(float));
                ++kept;
            }
    } else {
        kept = vertexRemap->newCount;
    }
    const bool hadUVs = mesh.getUVs() != nullptr;
    // Texture coordinates are packed by the same rule as the positions, so that both arrays still
    // agree on each vertex. When no vertex goes, they are already in place.
    if (deleted.setCount >= 1 && hadUVs) {
        Remap uvRemap;
        uvRemap.fromDeleted(deleted);
        float* uvs = mesh.getUVs();
        const int* uvMap = uvRemap.map.readData();
        for (int i = 0; i < v; ++i)
            if (uvMap[i] >= 0) std::memmove(uvs + 2 * uvMap[i], uvs + 2 * i, 2 * sizeof(float));
    }
    // The survivors fill the first kept slots by now. Shrinking before the packing would cut off
    // vertices that had still to be moved.
    mesh.setNumVertices(kept);
    log.print("  delete vertices: %f s\n", watch.lap());

    vn::Reference<Remap> triangleRemap = new Remap;
    triangleRemap->fromDeleted(deletedTriangles);
    MeshTriangle* writable = mesh.getTriangles();
    const int* triangleMap = triangleRemap->map.readData();
    int keptTriangles = 0;
    for (int t = 0; t < n; ++t)
        if (triangleMap[t] >= 0) {
            // Moves whole triangles that still hold old vertex numbers; the renumbering follows
            // once they are packed.
            writable[triangleMap[t]] = writable[t];
            ++keptTriangles;
        }
    mesh.setNumTriangles(keptTriangles);
    // Only the kept triangles are renumbered. Their corners were taken out of the deleted set
    // above, so a valid corner never turns into -1 here.
    vertexRemap->apply(mesh.getTriangleIndices(), 3 * keptTriangles);
    // Treats the lines as a flat run of integers, two per line, so MeshLine must hold its two
    // vertex indices and nothing else.
    if (mesh.getNumLines() > 0)
        vertexRemap->apply(reinterpret_cast<int*>(mesh.getLines()), 2 * mesh.getNumLines());
    if (mesh.getNumPolygonIndices() > 0)
        vertexRemap->apply(mesh.getPolygonIndices(), mesh.getNumPolygonIndices());
    log.print("  delete triangles: %f s\n", watch.lap());

    // The bits refer to the old numbering, so they must not outlive it.
    vertexSelection.resize(0);
    triangleSelection.resize(0);

    // Users of the mesh that keep vertex or triangle indices need both tables to follow the
    // renumbering.
    MeshRemapPair remaps(vertexRemap.get(), triangleRemap.get());
    MeshModification modification(&mesh, 1, &remaps);
    // The coordinates were packed together with the vertices above, so they still fit the mesh.
    if (hadUVs) modification.setUVsKept();
    mesh.applyModification(modification);
}

// Marks the listed triangles, derives the vertex selection from them and runs the common deletion.
// Indices outside the mesh are ignored, and a repeated one only sets the same bit again. The
// selections of the mesh serve as working space, so a selection made earlier does not survive the
// call.
void meshDeleteTriangles(MeshDelete& record, const MeshAdjTris& adjacency, const vn::vector<int>& triangles) {
    CompactMesh& mesh = *record.mesh;
    const int n = mesh.getNumTriangles();
    mesh.getVertexSelection().resize(mesh.getNumVertices());
    BitArray& selection = mesh.getTriangleSelection();
    selection.resize(n);
    for (int t : triangles)
        if (t >= 0 && t < n) selection.set(t);
    MeshSelect(mesh, adjacency).selectVerticesFromTriangles();
    meshDeleteSelected(record);
}

// Selection ------------------------------------------------------------------

MeshSelect::MeshSelect(CompactMesh& mesh, const MeshAdjTris& adjacency)
    : mMesh(mesh),
      mAdjacency(adjacency),
      mTriangleSelection(&mesh.getTriangleSelection()),
      mVertexSelection(&mesh.getVertexSelection()) {}

// Replaces the vertex selection by the corners of the selected triangles; vertices selected before
// are not kept. A vertex that an unselected triangle shares is marked too, and meshDeleteSelected
// later takes such vertices back. Corners outside the vertex range are skipped.
void MeshSelect::selectVerticesFromTriangles() {
    vnOS::DebugChannel& log = meshDebugChannel();
    log.print("MeshSelect::selectVerticesFromTriangles()\n");
    vnOS::StopWatch watch;
    watch.start();
    const int v = mMesh.getNumVertices(), n = mMesh.getNumTriangles();
    if (mVertexSelection->count != v)
        mVertexSelection->resize(v);
    else
        mVertexSelection->clearAll();
    if (mTriangleSelection->count != n) mTriangleSelection->resize(n);
    const MeshTriangle* triangles = mMesh.getTriangles();
    for (int t = 0; t < n; ++t) {
        if (!mTriangleSelection->isSet(t)) continue;
        for (int k = 2; k >= 0; --k) {
            const int corner = triangles[t].v[k];
            if (corner >= 0 && corner < v) mVertexSelection->set(corner);
        }
    }
    log.print("  selected vertices(%d): %f s\n", int(mVertexSelection->setCount), watch.elapsed());
}

// Extraction -----------------------------------------------------------------

bool MeshExtract(CompactMesh& destination, const CompactMesh& sourceMesh, const MeshSubset& subset) {
    const int sv = sourceMesh.getNumVertices(), st = sourceMesh.getNumTriangles();
    const int nv = subset.numVertices, nt = subset.numTriangles;
    // A null index list is accepted only together with a count of 0.
    if (nv < 0 || nt < 0 || (nv > 0 && !subset.vertexIndices) || (nt > 0 && !subset.triangleIndices))
        return false;

    // Check the subset completely before the destination changes.
    std::vector<int> oldToNew(std::size_t(sv), -1);
    // Builds the table from old to new vertex numbers. If a vertex is listed twice, both copies
    // are written, but the triangles refer to the later one: for the list 5, 5 old vertex 5 maps
    // to 1.
    for (int k = 0; k < nv; ++k) {
        const int i = subset.vertexIndices[k];
        if (i < 0 || i >= sv) return false;
        oldToNew[std::size_t(i)] = k;
    }
    const MeshTriangle* sourceTriangles = sourceMesh.getTriangles();
    for (int k = 0; k < nt; ++k) {
        const int t = subset.triangleIndices[k];
        if (t < 0 || t >= st) return false;
        for (int c = 0; c < 3; ++c) {
            const int corner = sourceTriangles[t].v[c];
            // Each corner of a chosen triangle must be among the chosen vertices, otherwise the
            // triangle would have no valid number to refer to.
            if (corner < 0 || corner >= sv || oldToNew[std::size_t(corner)] < 0) return false;
        }
    }

    // The destination may be the source: read from a copy then.
    CompactMesh copy;
    const CompactMesh* source = &sourceMesh;
    // The loop below resizes the destination and removes its arrays, which would destroy the
    // source while it is still being read.
    if (&destination == &sourceMesh) {
        copy = sourceMesh;
        source = &copy;
    }

    vnOS::DebugChannel& log = meshDebugChannel();
    log.print("MeshExtract:  extracting %d(%d) vertices, %d(%d) triangles\n", nv, sv, nt, st);
    vnOS::StopWatch watch;
    watch.start();
    MeshModification modification(&destination, 1);

    destination.setNumVertices(nv);
    for (int a = 0; nv > 0 && a < source->getNumArrays(); ++a) {
        const MeshAttributes* from = source->getArray(a);
        MeshAttributes* to = nullptr;
        // The position array is reused in place, while other arrays are removed and added again,
        // so that they take the component count of the source.
        if (from->getName() == meshVerticesName()) {
            to = destination.findArray(meshVerticesName());
        } else {
            destination.removeArray(from->getName());
            to = destination.addArray(from->getName(), from->getNumComponents());
            modification.setArrayChanged(from->getName());
        }
        if (!to || to->getNumComponents() != from->getNumComponents()) continue;
        const int components = from->getNumComponents();
        const float* in = from->data().readData();
        float* out = to->data().writeData();
        // An array too short for the vertices of the source is not copied, since a chosen index
        // could read past its end.
        if (!in || !out || from->data().size() < sv * components) continue;
        for (int k = 0; k < nv; ++k)
            std::memcpy(out + k * components, in + std::size_t(subset.vertexIndices[k]) * components,
                        sizeof(float) * std::size_t(components));
        // The values were written through a raw pointer, so bounds computed earlier no longer
        // hold.
        to->invalidateBounds();
    }

    destination.setNumTriangles(nt);
    MeshTriangle* out = destination.getTriangles();
    const MeshTriangle* in = source->getTriangles();
    // The check at the top makes every lookup here valid. With vertices 4, 7, 9 chosen, the
    // triangle (9, 4, 7) becomes (2, 0, 1).
    for (int k = 0; k < nt; ++k) {
        const MeshTriangle& t = in[subset.triangleIndices[k]];
        out[k] = MeshTriangle(oldToNew[std::size_t(t.v[0])], oldToNew[std::size_t(t.v[1])],
                              oldToNew[std::size_t(t.v[2])]);
    }
    destination.applyModification(modification);
    log.print("  copied triangles: %f s\n", watch.elapsed());
    return true;
}

// Raw triangles --------------------------------------------------------------

vn::Reference<RawTriIterator> RawTriIterator::clone() const {
    vn::Reference<RawTriIterator> copy = new RawTriIterator(mCount, mTriangles);
    // The clone starts where this iterator stands, and afterwards the two move independently.
    copy->mPosition = mPosition;
    return copy;
}

// Small angles ---------------------------------------------------------------

const vnLinear::UnitVector& meshTriNormal(vnLinear::UnitVector& out, const float* positions,
                                          const MeshTriangle& triangle) {
    // Reads positions directly by index, so the corners must be valid; the search below checks
    // them first.
    auto corner = [&](int k) {
        const float* p = positions + 3 * std::size_t(triangle.v[k]);
        return vnLinear::Point(p[0], p[1], p[2]);
    };
    triangleNormal(out, corner(0), corner(1), corner(2), true);
    return out;
}

namespace {

// Compares the normals of two triangles that share an edge. Flat neighbours have normals 0 degrees
// apart and a sharp fold brings them close to 180, so a small angle between the faces shows up as
// a large one between the normals. Each chunk collects edges in a list of its own, so the threads
// need no lock.
class MeshFindAnglesLessThan : public vnUtil::ThreadedAlg {
public:
    MeshFindAnglesLessThan(const CompactMesh& mesh, const MeshAdjTris& adjacency, double threshold,
                           MeshEdgeList& out)
        : mTriangles(mesh.getTriangles()),
          mNumTriangles(mesh.getNumTriangles()),
          mPositions(mesh.getVertices()),
          mNumVertices(mesh.getNumVertices()),
          mAdjacency(adjacency),
          mEdges(out),
          mThreshold(threshold) {}

    void prepare(int numThreads) override { mChunks.assign(std::size_t(numThreads), MeshEdgeList()); }

    void threadFunc(int chunk, int numChunks) override {
        int first, last;
        meshChunkRange(mNumTriangles, chunk, numChunks, first, last);
        MeshEdgeList& list = mChunks[std::size_t(chunk)];
        list.reserve(3 * (last - first));
        for (int i = first; i < last; ++i) {
            const MeshTriangle& ti = mTriangles[i];
            if (!valid(ti)) continue;
            vnLinear::UnitVector ni;
            meshTriNormal(ni, mPositions, ti);
            for (int k = 0; k < 3; ++k) {
                const int from = ti.v[k], to = ti.v[(k + 1) % 3];
                const int *j0, *j1;
                adjacentRange(mAdjacency, from, j0, j1);
                for (const int* jp = j0; jp != j1; ++jp) {
                    const int j = *jp;
                    // Taking only higher indices handles each pair once, from its lower triangle.
                    // That neighbour may belong to another chunk, which is harmless because
                    // triangles are only read.
                    if (j <= i || j >= mNumTriangles || !valid(mTriangles[j])) continue;
                    const MeshTriangle& tj = mTriangles[j];
                    int at = 0;
                    while (at < 3 && tj.v[at] != from) ++at;
                    // The neighbour must run along the edge the other way, from to to from. For
                    // edge 0 to 1 of (0, 1, 2), the triangle (1, 0, 3) has 0 at position 1 and 1
                    // just before it, so it matches. (0, 1, 3) has 3 before the 0 and is passed
                    // over. Normals can only be compared this way on an oriented mesh, and
                    // MeshRepair checks orientation first.
                    if (at == 3 || tj.v[(at + 2) % 3] != to) continue;
                    vnLinear::UnitVector nj;
                    meshTriNormal(nj, mPositions, tj);
                    // Rounding can push the product slightly past 1 or -1, where acos would return
                    // NaN and the comparison below would fail.
                    const double cosine = std::clamp(ni.x * nj.x + ni.y * nj.y + ni.z * nj.z, -1.0, 1.0);
                    const double angle = std::acos(cosine);
                    if (angle >= mThreshold) list.push_back(vn::pair<int, int>(from, to));
                }
            }
        }
    }

    void finalize() override {
        mEdges.clear();
        // Appending in chunk order makes the result independent of which thread finishes first.
        for (const MeshEdgeList& list : mChunks) mEdges.append(list);
    }

private:
    bool valid(const MeshTriangle& t) const {
        for (int k = 0; k < 3; ++k)
            if (t.v[k] < 0 || t.v[k] >= mNumVertices) return false;
        return true;
    }

    const MeshTriangle* mTriangles;
    int mNumTriangles;
    const float* mPositions;
    int mNumVertices;
    const MeshAdjTris& mAdjacency;
    MeshEdgeList& mEdges;
    std::vector<MeshEdgeList> mChunks;
    double mThreshold;
};

}  // namespace

void meshFindAnglesLessThan(const CompactMesh& mesh, const MeshAdjTris& adjacency, double degrees,
                            MeshEdgeList& edges) {
    vnOS::StopWatch watch;
    watch.start();
    edges.clear();
    const double pi = 3.141592653589793;
    // Without triangles or positions the edge list simply stays empty.
    if (mesh.getNumTriangles() > 0 && mesh.getVertices()) {
        // Turns the limit for the angle between faces into one for the angle between normals, in
        // radians. A limit of 30 degrees becomes 150, about 2.618, so normals 160 degrees apart, a
        // fold of 20 degrees, are reported.
        MeshFindAnglesLessThan search(mesh, adjacency, pi - degrees / 180.0 * pi, edges);
        vnUtil::getThreadPool()->run(search);
    }
    meshDebugChannel().print("   meshFindAnglesLessThan: %f s\n", watch.elapsed());
}

void meshTrianglesOfEdges(const MeshEdgeList& edges, const CompactMesh& mesh, const MeshAdjTris& adjacency,
                          vn::vector<int>& triangles) {
    const int n = mesh.getNumTriangles();
    const MeshTriangle* all = mesh.getTriangles();
    // One bit per triangle keeps a triangle that touches several of the edges from being listed
    // twice, and the final scan returns the indices in ascending order.
    BitArray marks(n);
    for (const auto& edge : edges) {
        const int *first, *last;
        adjacentRange(adjacency, edge.first, first, last);
        for (const int* t = first; t != last; ++t) {
            if (*t < 0 || *t >= n) continue;
            const MeshTriangle& tri = all[*t];
            // The adjacency already supplies triangles at the first vertex, so finding the second
            // one proves that the triangle has the edge, in either direction.
            if (tri.v[0] == edge.second || tri.v[1] == edge.second || tri.v[2] == edge.second) marks.set(*t);
        }
    }
    // The output is replaced, not extended, so earlier contents are lost.
    triangles.clear();
    triangles.reserve(marks.setCount);
    for (int t = 0; t < n; ++t)
        if (marks.isSet(t)) triangles.push_back(t);
}

}  // namespace vnGeom
