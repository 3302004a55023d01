// Offset of a triangle mesh along its face normals: every vertex moves to
// the least-squares meeting point of its shifted face planes, so flat sides
// stay flat and corners stay sharp.
#pragma once

#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

// Moves the surface by distance (outward when positive) in steps; a vertex
// whose plane point lies farther than |distance / steps * max_move_factor|
// moves that far along offset_direction instead. Leaves the face and vertex
// normals requested.
void offset_mesh(MyMesh& mesh, double distance, int steps, bool verbose, double max_move_factor);
void offset_mesh(MyMesh& mesh, double distance);

// The vertex normal, or on a fold (an edge at v whose dihedral angle
// exceeds angle degrees) the angle-weighted sum of the directions from the
// neighbours to v, normalised. Zero-length sums give a non-finite result.
OpenMesh::Vec3d offset_direction(const MyMesh& mesh, OpenMesh::VertexHandle v, double angle);

}  // namespace corvel
