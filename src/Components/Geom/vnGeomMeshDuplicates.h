#pragma once

// Triangles that repeat another's vertex set or are degenerate, their
// removal, and turning every face of a mesh inside out.

#include "Geom/vnGeomMesh.h"

#include "Base/vnVector.h"

namespace vnGeom {

struct DuplicateTris {
    // Triangles whose vertex set repeats one listed before them in sort order.
    vn::vector<int> duplicates;
    // Triangles naming a vertex twice, ascending.
    vn::vector<int> indexDegenerate;
    // Triangles with three indices, two of them at one position, ascending.
    vn::vector<int> positionDegenerate;
};

// Lexicographic on the three indices as signed integers.
bool meshTriangleLess(const MeshTriangle& a, const MeshTriangle& b);

// Fills the report; true when any list is non-empty.
bool meshDuplicateTris(const CompactMesh* mesh, DuplicateTris& report);

// Deletes every listed triangle and the vertices only they used.
void meshRemoveDuplicateTris(CompactMesh* mesh, const MeshAdjTris* adjacency, const DuplicateTris& report);

// Reverses triangles, strips and fans; negates triangle normals, and vertex
// normals when asked.
void meshReverseWinding(CompactMesh* mesh, bool reverseNormals);

}  // namespace vnGeom
