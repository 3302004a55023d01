#pragma once

// Index sequences of a mesh: triangle strips built from the triangle array,
// vertex renumbering in strip order under a simulated vertex cache, polygon
// runs turned into triangles, the edge list and per-triangle boxes.

#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"

#include "Base/vnPair.h"

namespace vnGeom {

class MeshTriStripImpl;

// Greedy strip builder for one mesh and its vertex-to-triangle adjacency.
// Triangles once stripped stay used, so a second run writes no strip.
class MeshTriStrip {
public:
    // Both must outlive the builder; the adjacency must describe the current triangles.
    MeshTriStrip(CompactMesh* mesh, const MeshAdjTris* adjacency);
    ~MeshTriStrip();

    // Replaces the strip sequence (runs of at most maxLength indices, or one
    // run joined by repeated indices) and empties the fan sequence.
    void run(int maxLength, bool join);

private:
    MeshTriStrip(const MeshTriStrip&) = delete;
    MeshTriStrip& operator=(const MeshTriStrip&) = delete;

    MeshTriStripImpl* mImpl;
    bool mOwnsImpl;
};

// Gives every strip and fan index a vertex of its own unless the old vertex
// is still among the last cacheSize distinct ones (0: no cache), then
// rebuilds the triangles from the strips and fans. Positions, normals and uvs
// follow their vertices; other per-vertex arrays are dropped. sequential
// gives every index its own vertex whatever the cache size, so the indices
// run 0, 1, 2, ... and runs can be drawn without index lists.
void meshRemapStripsAndFans(CompactMesh* mesh, int cacheSize, bool sequential = false);

class Remap;

// Turns the polygon runs into fan triangles when the mesh has no triangles;
// remap, when given, gets for every new triangle the run it came from.
void meshTriangulateSequences(CompactMesh* mesh, Remap* remap);
void meshTriangulateSequences(CompactMesh* mesh);

// The sorted unique undirected edges (smaller index first); a new array the
// caller frees with delete[], or null with count 0 when there are no triangles.
vn::pair<int, int>* meshEdges(const CompactMesh* mesh, int& count, vn::pair<int, int>*& edges);

void meshTriBoundingBox(const float* positions, const MeshTriangle& triangle, BoundingBox& box);
void meshTriBoundingBoxes(const float* positions, const MeshTriangle* triangles, int count,
                          BoundingBox* boxes);

}  // namespace vnGeom
