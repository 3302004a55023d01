#pragma once

// Cutting a mesh into parts that can each be drawn with 16-bit indices, and
// the builders of the small primitive meshes (a line, axis-aligned and
// plane rectangles).

#include "Geom/vnGeomMesh.h"

#include "Base/vnLinearGeometry.h"
#include "Base/vnReference.h"

namespace vnGeom {

class MeshPartitionImpl;

// Hands out the triangles of a mesh in parts of fewer than maxVertices
// vertices, each grown breadth-first over shared vertices; every triangle
// lands in exactly one part. The mesh and its adjacency must outlive the
// partition and stay unchanged.
class MeshPartition {
public:
    MeshPartition(const CompactMesh* mesh, const MeshAdjTris* adjacency, int maxVertices);
    ~MeshPartition();

    // The next part (indices of the whole mesh), or null once every triangle was handed out.
    void next(vn::Reference<MeshSubset>& part);

private:
    MeshPartition(const MeshPartition&) = delete;
    MeshPartition& operator=(const MeshPartition&) = delete;

    MeshPartitionImpl* mImpl;
    bool mOwnsImpl;
};

// The builders expect a new, empty mesh.
void meshBuildLine(const double* a, const double* b, CompactMesh* mesh);
// Replaces whatever mesh held by the segment p-q: two vertices and one line
// strip of two indices. mesh need not be empty.
void meshSetLineSegment(const vnLinear::Point& p, const vnLinear::Point& q, CompactMesh* mesh);
// Vertex n lies at coordinate on axis, uRange[n mod 2] on the next axis and
// vRange[n div 2] on the one after; the normals point along +axis.
void meshBuildAxisRect(const float* uRange, const float* vRange, float coordinate, int axis,
                       CompactMesh* mesh, bool withUVs, const float* uvURange, const float* uvVRange);
// As above with uvs over 0..1 when withUVs is set.
void meshBuildAxisRectWithUVs(const float* uRange, const float* vRange, float coordinate, int axis,
                              CompactMesh* mesh, bool withUVs);
// The rectangle of plane points between parameters p and q, with uvs equal to the parameters.
void meshBuildPlaneRect(const vnLinear::Plane& plane, const vnLinear::Point2& p, const vnLinear::Point2& q,
                        CompactMesh* mesh);
void meshBuildUnitPlaneRect(const vnLinear::Plane& plane, CompactMesh* mesh);

}  // namespace vnGeom
