#pragma once

// Affine transforms of whole meshes and of bare point arrays, the scale and
// offset of 2-D points, and the move of a mesh into the unit box. Point arrays
// of 10000 points or more are transformed on the installed pool.

#include "Base/vnLinearMatrix.h"

namespace vnGeom {

class CompactMesh;
class MeshModification;

// Point arrays at least this long go to the installed pool.
inline constexpr int kTransformPoolThreshold = 10000;

// Mode 0 scales, then offsets: (x·sx + ox, y·sy + oy). Any other mode offsets,
// then scales: ((x + ox)·sx, (y + oy)·sy).
struct Transform2d {
    float scaleX = 1;
    float scaleY = 1;
    float offsetX = 0;
    float offsetY = 0;
    int mode = 0;
};

// Moves positions by M and vertex and triangle normals by M's normal matrix
// (renormalised), then announces a kind-0 modification. A matrix within 1e-6
// of the identity changes nothing and announces nothing. When M's linear part
// is singular the normals are kept as they were.
void meshTransform(CompactMesh& mesh, const vnLinear::AffineMatrixf& M);
// The positions-and-vertex-normals half of meshTransform; applies record.
void meshTransformVertices(CompactMesh& mesh, const vnLinear::AffineMatrixf& M, MeshModification& record);

// n points of three floats: p' = x·row0 + y·row1 + z·row2 + row3.
void meshTransformPoints(float* points, int n, const vnLinear::AffineMatrixf& M);
void meshTransformPointsUnlessIdentity(float* points, int n, const vnLinear::AffineMatrixf& M);

void meshTransformPoints2d(float* points, int n, const Transform2d& T);
// Skipped only for mode 1 with scales within 1e-6 of 1 and offsets within 1e-6 of 0.
void meshTransformPoints2dUnlessIdentity(float* points, int n, const Transform2d& T);

// Centres the bounding box at the origin and scales its largest side to 1 with
// one factor on all axes. A mesh without a finite, non-zero extent (empty, or
// every vertex on one point) is left unmoved and nothing is announced.
void meshNormalizeToUnitBox(CompactMesh& mesh);

// The inverse transpose of M's linear part, negated when M mirrors; false when
// that part is singular.
bool meshNormalMatrix(const vnLinear::AffineMatrixf& M, vnLinear::AffineMatrixf& normalMatrix);

}  // namespace vnGeom
