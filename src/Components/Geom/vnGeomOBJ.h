#pragma once

// Reading and writing Wavefront OBJ text: positions and faces are read;
// positions, normals, uvs and triangles are written.

#include "Geom/vnGeomMesh.h"

#include "Base/vnFilename.h"

#include <fstream>

namespace vnGeom {

// Three floats per position; the readers' working record.
struct MeshVertex {
    float x = 0, y = 0, z = 0;
};

// True when the file has a position and a valid face: the mesh then holds
// the positions and either triangles or, when a face has more than three
// corners, one polygon run per face. On false the mesh is untouched.
bool readOBJ(CompactMesh& mesh, const vnOS::Filename& filename);

// Writes beside the named file and renames into place; false when anything
// could not be written, in which case the named file is as it was.
bool writeOBJ(const CompactMesh& mesh, const vnOS::Filename& filename);

// False when the stream is unusable at the start or a write failed.
bool writeOBJToStream(std::ofstream& stream, const CompactMesh& mesh);

}  // namespace vnGeom
