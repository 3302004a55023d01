/*
 * Gives neighbouring triangles opposite directions along their shared edges by a breadth-first
 * walk over the mesh. The constructor runs the test, and orient changes the mesh only if that
 * failed: orientAll starts orientFrom at a triangle not yet visited, and the walk flips neighbours
 * to agree with it. A flip keeps a triangle's three vertices, so the adjacency still fits
 * throughout.
 */
#include "Geom/vnGeomMeshOrient.h"

#include "Geom/vnGeomEntity.h"

#include <utility>

namespace vnGeom {

namespace {

// Whether the triangle runs a → b.
bool runs(const MeshTriangle& t, int a, int b) {
    return (t.v[0] == a && t.v[1] == b) || (t.v[1] == a && t.v[2] == b) || (t.v[2] == a && t.v[0] == b);
}

bool holds(const MeshTriangle& t, int v) { return t.v[0] == v || t.v[1] == v || t.v[2] == v; }

struct AdjacentRange {
    const int* first = nullptr;
    const int* last = nullptr;
};

AdjacentRange adjacent(const MeshAdjTris& adjacency, int vertex) {
    const int n = adjacency.getStarts().size();
    // A vertex without adjacency gives two null pointers, which callers loop over zero times.
    if (vertex < 0 || vertex >= n) return {};
    const int* s = adjacency.getStarts().readData();
    const int* list = adjacency.getList().readData();
    const int end = vertex + 1 < n ? s[vertex + 1] : adjacency.getList().size();
    return {list + s[vertex], list + end};
}

}  // namespace

MeshOrient::MeshOrient(CompactMesh* target, const MeshAdjTris* adjacencyOfTarget)
    : mesh(target), adjacency(adjacencyOfTarget) {
    consistent = isConsistent();
}

bool MeshOrient::isConsistent() const {
    const int n = mesh->getNumTriangles();
    const MeshTriangle* all = mesh->getTriangles();
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const int a = all[i].v[k], b = all[i].v[(k + 1) % 3];
            const AdjacentRange range = adjacent(*adjacency, a);
            // Two triangles running an edge the same way disagree: (0,1,2) and (1,2,3) both run 1
            // to 2, while (2,1,3) would run it back. The list of a is enough, since a triangle on
            // the edge contains a.
            for (const int* g = range.first; g != range.last; ++g)
                if (*g != i && *g >= 0 && *g < n && runs(all[*g], a, b)) return false;
        }
    return true;
}

bool MeshOrient::orientFrom(int seed) {
    const int n = mesh->getNumTriangles();
    MeshTriangle* all = mesh->getTriangles();
    // Triangles are marked when queued, so none enters twice and n places suffice.
    int* q = queue.writeData();
    int head = 0, tail = 0;
    visited.set(seed);
    q[tail++] = seed;
    while (head < tail) {
        const int c = q[head++];
        for (int k = 0; k < 3; ++k) {
            // The current triangle may not change, but read its corners afresh.
            const int a = all[c].v[k], b = all[c].v[(k + 1) % 3];
            const AdjacentRange range = adjacent(*adjacency, a);
            for (const int* gp = range.first; gp != range.last; ++gp) {
                const int g = *gp;
                if (g == c || g < 0 || g >= n || !holds(all[g], b)) continue;
                if (runs(all[g], a, b)) {
                    // A visited triangle already agrees with another neighbour, and flipping it
                    // would break that. A Möbius strip ends here.
                    if (visited.isSet(g)) {
                        conflict = g;
                        return false;
                    }
                    // Swapping two corners reverses all three edges.
                    std::swap(all[g].v[1], all[g].v[2]);
                    mChanged = true;
                }
                if (!visited.isSet(g)) {
                    visited.set(g);
                    q[tail++] = g;
                }
            }
        }
    }
    return true;
}

bool MeshOrient::orientAll() {
    const int n = mesh->getNumTriangles();
    visited.resize(n);
    queue.resize(n);
    mChanged = false;
    for (int i = 0; i < n; ++i) {
        if (visited.isSet(i)) continue;
        if (!orientFrom(i)) {
            // Clears the marks of finished pieces and walks again from the conflict, so visited
            // covers that piece alone.
            visited.clearAll();
            orientFrom(conflict);
            return false;
        }
    }
    return true;
}

void MeshOrient::orient() {
    if (consistent) return;
    consistent = orientAll();
    if (!mChanged) return;
    MeshModification modification(mesh, 1);
    // A flip reorders corners but moves no vertex data, so these arrays still fit; normals are not
    // declared kept.
    modification.setUVsKept();
    modification.setSTsKept();
    modification.setColoursKept();
    mesh->applyModification(modification);
}

bool meshIsOriented(CompactMesh* mesh, const MeshAdjTris* adjacency) {
    return MeshOrient(mesh, adjacency).consistent;
}

}  // namespace vnGeom
