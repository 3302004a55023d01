#pragma once

// Whether a triangle mesh is an edge- and vertex-manifold surface, where it
// is not, and the repair of what the test found; also the box of a mesh's
// positions, computed on the thread pool.

#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshSelect.h"

#include "Base/vnPair.h"
#include "Base/vnVector.h"

#include <cstdint>
#include <vector>

namespace vnGeom {

// Edges used by three or more triangles (lower index first, ascending, no
// repeats) and, when there are none, vertices whose fan falls apart.
struct ManifoldReport {
    BitArray badVertices;
    MeshEdgeList badEdges;
};

// One triangle of a fan, rotated so the centre vertex comes first.
struct EdgeAdjTriangle {
    std::int32_t v[3];
};

struct FanEdge {
    std::int32_t lo, hi, uses;
};

// The triangles around one vertex, reused from vertex to vertex.
class VertexFan {
public:
    void gather(const MeshAdjTris& adjacency, int vertex, const MeshTriangle* triangles);
    // False when an edge through the centre has three or more uses; with
    // out, appends every such edge and returns whether none was appended.
    bool tallyEdges(MeshEdgeList* out = nullptr);
    // Labels the connected pieces; true when there are fewer than two.
    bool isConnected();

    int n = 0;
    vn::vector<EdgeAdjTriangle> triangles;
    std::vector<FanEdge> edges;  // the tallies; capacity only grows
    int numEdges = 0;
    vn::vector<int> labels;
    int pieces = 0;

private:
    void count(int a, int b);
};

void meshManifold(const CompactMesh& mesh, const MeshAdjTris& adjacency, ManifoldReport& report);

// Empty (+FLT_MAX minima, −FLT_MAX maxima) for no vertex; NaN never enters.
void meshBoundingBox(const CompactMesh& mesh, BoundingBox& box);

// Deletes the surplus triangles on the report's edges, or, with no edge in
// the report, splits its bow-tie vertices: one vertex per piece of the fan.
void meshRepairManifold(CompactMesh* mesh, const MeshAdjTris& adjacency, const ManifoldReport& report);

}  // namespace vnGeom
