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

// What readOBJ read as 0 or left out, for a caller that tells its user.
struct OBJReadReport {
    int nonFiniteNumbers = 0;         // "nan", "inf" and the like in "v" lines, read as 0
    int droppedFaces = 0;             // faces with a position index outside the file's positions
    int firstDroppedLine = 0;         // the line of the first of them (from 1)
    long long firstDroppedIndex = 0;  // its first index out of range, as written
    int numPositions = 0;
};
// The same, filling report (also when it answers false).
bool readOBJ(CompactMesh& mesh, const vnOS::Filename& filename, OBJReadReport* report);

// Writes beside the named file and renames into place; false when anything
// could not be written, in which case the named file is as it was.
bool writeOBJ(const CompactMesh& mesh, const vnOS::Filename& filename);

// False when the stream is unusable at the start or a write failed.
bool writeOBJToStream(std::ofstream& stream, const CompactMesh& mesh);

}  // namespace vnGeom
