#pragma once

// Reading stereolithography files, binary or ASCII, into a welded mesh.

#include "Geom/vnGeomMesh.h"

#include "Base/vnFilename.h"

namespace vnGeom {

// True when at least one facet was read: the mesh then holds the welded
// triangles. On false the mesh is untouched.
bool readSTL(CompactMesh& mesh, const vnOS::Filename& filename);

}  // namespace vnGeom
