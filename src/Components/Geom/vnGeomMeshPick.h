#pragma once

// Picking: the triangle of a mesh that the viewing ray through a window point
// meets first. Vertices are classified once against a small square around the
// point, so that most triangles are rejected without a ray test.

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshHit.h"

#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"

namespace vnGeom {

// hit gets the nearest triangle along ray whose window square of half size
// radius around (x, y) it may cover, or weights 0 and triangle -1. The matrix
// maps world points (row vectors) to window coordinates.
void meshClickIntersect(MeshHit& hit, const CompactMesh& mesh, const vnLinear::Matrix4f& worldToWindow, int x,
                        int y, int radius, const vnLinear::Line& ray);
void meshClickIntersect(MeshHit& hit, const float* vertices, int numVertices, const int* triangles,
                        int numTriangles, const vnLinear::Matrix4f& worldToWindow, int x, int y, int radius,
                        const vnLinear::Line& ray);

}  // namespace vnGeom
