#pragma once

// Consistent winding: every edge shared by two triangles is run in opposite
// directions by them. Decided by index topology alone.

#include "Geom/vnGeomArray.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"

namespace vnGeom {

class MeshOrient {
public:
    // Sets consistent from isConsistent().
    MeshOrient(CompactMesh* mesh, const MeshAdjTris* adjacency);

    bool isConsistent() const;
    // Flips triangles so every piece agrees with its lowest triangle. When a
    // piece cannot be oriented, consistent is false and visited holds the
    // piece around the conflict.
    void orient();

    CompactMesh* mesh;
    const MeshAdjTris* adjacency;
    BitArray visited;
    Array<int> queue;
    int conflict = -1;
    bool consistent = false;

private:
    bool orientFrom(int seed);
    bool orientAll();

    bool mChanged = false;
};

bool meshIsOriented(CompactMesh* mesh, const MeshAdjTris* adjacency);

}  // namespace vnGeom
