/*
 * Finds triangles that repeat another or are degenerate, deletes them, and flips the facing of a
 * whole mesh. meshDuplicateTris only reads the mesh and fills a report of triangle indices;
 * meshRemoveDuplicateTris marks those in the mesh's own selection, extends it to vertices and
 * deletes. The report therefore has to be used before anything renumbers the triangles.
 * meshReverseWinding stands apart: it rewrites triangles, strips, fans and normals, then applies
 * one modification that describes the change.
 */
#include "Geom/vnGeomMeshDuplicates.h"

#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMeshSelect.h"

#include "Base/vnOSSystem.h"
#include "Base/vnSMPSort.h"

#include <algorithm>
#include <vector>

namespace vnGeom {

namespace {

// Exact comparison without tolerance; the caller has to check both indices first.
bool samePosition(const float* p, int a, int b) {
    const float* x = p + 3 * std::size_t(a);
    const float* y = p + 3 * std::size_t(b);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

bool validIndex(int v, int count) { return v >= 0 && v < count; }

}  // namespace

// Neither of two triples is less only when all three indices match, so sorting puts equal ones
// side by side, as the search for duplicates needs.
bool meshTriangleLess(const MeshTriangle& a, const MeshTriangle& b) {
    if (a.v[0] != b.v[0]) return a.v[0] < b.v[0];
    if (a.v[1] != b.v[1]) return a.v[1] < b.v[1];
    return a.v[2] < b.v[2];
}

bool meshDuplicateTris(const CompactMesh* mesh, DuplicateTris& report) {
    vnOS::StopWatch watch;
    watch.start();
    report.duplicates.clear();
    report.indexDegenerate.clear();
    report.positionDegenerate.clear();
    const int n = mesh->getNumTriangles(), numVertices = mesh->getNumVertices();
    const MeshTriangle* all = mesh->getTriangles();
    const float* positions = mesh->getVertices();

    for (int i = 0; i < n; ++i) {
        const int a = all[i].v[0], b = all[i].v[1], c = all[i].v[2];
        if (a == b || a == c || b == c) {
            report.indexDegenerate.push_back(i);
        } else if (positions && validIndex(a, numVertices) && validIndex(b, numVertices) &&
                   validIndex(c, numVertices)) {
            // Runs only with positions present and all three indices in range; a triangle with a
            // bad index is not listed as position-degenerate.
            if (samePosition(positions, a, b) || samePosition(positions, a, c) ||
                samePosition(positions, b, c))
                report.positionDegenerate.push_back(i);
        }
    }

    std::vector<MeshTriangle> sorted(all, all + n);
    // Ordering the indices within each copy makes vertex sets comparable: (5,2,9) and (9,2,5) both
    // become (2,5,9), so opposite windings count as duplicates. The mesh keeps its own order.
    for (MeshTriangle& t : sorted) std::sort(t.v, t.v + 3);
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    // Triangle numbers are sorted instead of the triples, so that a match can be reported by its
    // index in the mesh.
    for (int i = 0; i < n; ++i) order[std::size_t(i)] = i;
    vnUtil::Ordering::IndexedBinaryPredicate<MeshTriangle, bool (*)(const MeshTriangle&, const MeshTriangle&)>
        less(sorted.data(), &meshTriangleLess);
    vnUtil::SMPSort(order.data(), order.data() + n, less);
    // Each group of equal triples spares the one sorted first, so three copies give two entries.
    // The list follows sort order, not ascending index.
    for (int k = 1; k < n; ++k)
        if (sorted[std::size_t(order[std::size_t(k)])] == sorted[std::size_t(order[std::size_t(k) - 1])])
            report.duplicates.push_back(order[std::size_t(k)]);

    meshDebugChannel().print("meshDuplicateTris:  verts(%d) tris(%d) dup(%d) degenerate(%d) %f s\n",
                             numVertices, n, report.duplicates.size(),
                             report.indexDegenerate.size() + report.positionDegenerate.size(),
                             watch.elapsed());
    return !report.duplicates.empty() || !report.indexDegenerate.empty() ||
           !report.positionDegenerate.empty();
}

void meshRemoveDuplicateTris(CompactMesh* mesh, const MeshAdjTris* adjacency, const DuplicateTris& report) {
    if (report.duplicates.empty() && report.indexDegenerate.empty() && report.positionDegenerate.empty())
        return;
    vnOS::DebugChannel& log = meshDebugChannel();
    log.print("vnGeom::meshRemoveDuplicateTris\n");
    log.print("           vertices(%d) triangles(%d)\n", mesh->getNumVertices(), mesh->getNumTriangles());
    vnOS::StopWatch watch;
    watch.start();
    const int n = mesh->getNumTriangles();
    BitArray& selection = mesh->getTriangleSelection();
    selection.resize(n);
    mesh->getVertexSelection().resize(mesh->getNumVertices());
    // The lists can overlap: a second (4,4,7) is both a duplicate and index-degenerate.
    for (const vn::vector<int>* list :
         {&report.duplicates, &report.indexDegenerate, &report.positionDegenerate})
        for (int t : *list)
            if (t >= 0 && t < n) selection.set(t);
    // MeshSelect is given a reference, so an empty adjacency stands in for null.
    MeshAdjTris none;
    MeshSelect(*mesh, adjacency ? *adjacency : none).selectVerticesFromTriangles();
    log.print("  selected %d duplicate/degenerate tris: %f s\n", int(selection.setCount), watch.elapsed());
    MeshDelete record(*mesh);
    meshDeleteSelected(record);
}

void meshReverseWinding(CompactMesh* mesh, bool reverseNormals) {
    vnOS::DebugChannel& log = meshDebugChannel();
    const int n = mesh->getNumTriangles();
    log.print("meshReverseWinding: %d triangles\n", n);
    vnOS::StopWatch watch;
    watch.start();
    MeshTriangle* all = mesh->getTriangles();
    // Swapping two corners turns (a,b,c) into (b,a,c), which faces the other way.
    for (int i = 0; i < n; ++i) std::swap(all[i].v[0], all[i].v[1]);

    // Strips. Runs shorter than 3 hold no triangle and stay as they are.
    MeshSequence& strips = mesh->strips();
    const int numRuns = strips.getNumRuns();
    if (numRuns > 0) {
        int fours = 0, evens = 0;
        const int* lengths = strips.lengths.readData();
        for (int r = 0; r < numRuns; ++r) {
            fours += lengths[r] == 4;
            evens += lengths[r] % 2 == 0 && lengths[r] >= 4;
        }
        // evens counts the fours too, so equality means that no even run is longer than 4 and each
        // run can keep its length.
        if (fours == evens) {
            int* indices = strips.indices.writeData();
            int at = 0;
            for (int r = 0; r < numRuns; ++r) {
                const int m = lengths[r];
                // Winding alternates along a strip. Reversing an odd run flips every triangle, but
                // reversing an even one leaves the facing as it was; for 4, swapping the middle
                // pair flips both triangles.
                if (m == 4)
                    std::swap(indices[at + 1], indices[at + 2]);
                else if (m >= 3)
                    std::reverse(indices + at, indices + at + m);
                at += m;
            }
        } else {
            // Copied because a split run writes two indices more than it reads, so the output
            // would overtake unread input.
            const std::vector<int> oldIndices(strips.indices.readData(),
                                              strips.indices.readData() + strips.getNumIndices());
            const std::vector<int> oldLengths(lengths, lengths + numRuns);
            // Each even run above 4 becomes two: lengths 4, 6, 5 turn into 4, 3, 5, 5, so 15
            // indices grow to 17 and 3 runs to 4.
            const int extra = evens - fours;
            mesh->setStripSizes(int(oldIndices.size()) + 2 * extra, numRuns + extra);
            int* indices = strips.indices.writeData();
            int* newLengths = strips.lengths.writeData();
            std::size_t from = 0;
            int to = 0, run = 0;
            for (int m : oldLengths) {
                const int* in = oldIndices.data() + from;
                if (m == 4) {
                    indices[to] = in[0];
                    indices[to + 1] = in[2];
                    indices[to + 2] = in[1];
                    indices[to + 3] = in[3];
                    newLengths[run++] = 4;
                    to += 4;
                } else if (m % 2 == 0 && m >= 4) {
                    // Cuts off the first triangle, reversed, and starts the rest one index later,
                    // which shifts the alternation and so flips it: 0 1 2 3 4 5 becomes 2 1 0 and
                    // 1 2 3 4 5.
                    indices[to] = in[2];
                    indices[to + 1] = in[1];
                    indices[to + 2] = in[0];
                    newLengths[run++] = 3;
                    to += 3;
                    std::copy(in + 1, in + m, indices + to);
                    newLengths[run++] = m - 1;
                    to += m - 1;
                } else {
                    for (int k = 0; k < m; ++k) indices[to + k] = m >= 3 ? in[m - 1 - k] : in[k];
                    newLengths[run++] = m;
                    to += m;
                }
                from += std::size_t(m);
            }
        }
    }

    MeshSequence& fans = mesh->fans();
    if (fans.getNumRuns() > 0) {
        int* indices = fans.indices.writeData();
        const int* lengths = fans.lengths.readData();
        int at = 0;
        for (int r = 0; r < fans.getNumRuns(); ++r) {
            // The first index is shared by the whole fan and stays in front: 0 1 2 3 becomes 0 3 2
            // 1.
            if (lengths[r] >= 3) std::reverse(indices + at + 1, indices + at + lengths[r]);
            at += lengths[r];
        }
    }

    if (reverseNormals)
        if (float* normals = mesh->getNormals())
            for (int i = 0; i < 3 * mesh->getNumVertices(); ++i) normals[i] = -normals[i];
    // Triangle normals follow the winding, so they are negated whatever reverseNormals says.
    if (MeshNormal* triangleNormals = mesh->getTriangleNormals())
        for (int i = 0; i < n; ++i)
            triangleNormals[i] =
                MeshNormal(-triangleNormals[i].x, -triangleNormals[i].y, -triangleNormals[i].z);

    // Applied last, when the arrays have their final content; the flags tell which attributes
    // changed and which were kept.
    MeshModification modification(mesh, 1);
    if (reverseNormals)
        modification.setNormalsChanged();
    else
        modification.setNormalsKept();
    modification.setTriangleNormalsChanged();
    modification.setUVsKept();
    modification.setSTsKept();
    modification.setColoursKept();
    modification.setStripsAndFansChanged();
    mesh->applyModification(modification);
    log.print("  remapped triangle indices: %f s\n", watch.elapsed());
}

}  // namespace vnGeom
