#pragma once

// Vertex normals from the triangles of a mesh, and the merge of several placed
// meshes into one.

#include "Geom/vnGeomMeshHit.h"

#include "Base/vnList.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

#include <set>

namespace vnGeom {

class CompactMesh;

// Gives every vertex the normalised sum of the unit normals of the triangles
// that use it, once per corner; an unused vertex gets (0, 0, 1). Creates the
// "normals" array when missing, marks it computed and announces a kind-2
// modification. A mesh without vertices is left alone.
void meshComputeNormals(CompactMesh& mesh);

// Replaces target's content by the placed meshes, in list order: triangles,
// strips and fans (only when every part has some), and the named per-vertex
// arrays ("vertices" always; names null: the names every part has). Positions
// are moved by each placement, normals by its normal matrix (not renormalised;
// kept as copied when the matrix is singular). A non-zero flip byte turns that
// part inside out. target may be one of the parts. A named array a part lacks,
// or holds with another component count, is filled with zeros for that part;
// a name the first part lacks, or the target refuses, is left out.
void meshMerge(CompactMesh& target, const vn::list<MeshPlacement>& placements,
               const std::set<vnString::CString>* names = nullptr, const vn::vector<char>* flips = nullptr);

}  // namespace vnGeom
