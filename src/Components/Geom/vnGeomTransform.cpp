/*
 * Applies affine matrices and 2-D scale-and-offset transforms in place to packed float arrays, and
 * moves whole meshes with their normals. The array functions copy the transform, wrap it with the
 * points in a worker object and run that on a pool chosen by array length. For a mesh,
 * meshTransform treats the triangle normals first and then passes its modification record to
 * meshTransformVertices, which moves positions and vertex normals and applies the record last.
 * Fitting a mesh to the unit box builds a matrix from its bounding box and takes the same path.
 */
#include "Geom/vnGeomTransform.h"

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomNormalize.h"

#include "Base/vnOSSystem.h"
#include "Base/vnThreadedAlg.h"

#include <algorithm>
#include <cmath>

namespace vnGeom {

namespace {

// Absolute, not relative to the size of the points: a 2-D offset of 5e-7 counts as zero however
// small the points are.
constexpr float kIdentityTolerance = 1e-6f;

// Worker for points of three floats. Points are overwritten in place without a lock, so it relies
// on meshChunkRange giving the chunks ranges that do not overlap.
class MeshTransform final : public vnUtil::ThreadedAlg {
public:
    MeshTransform(const vnLinear::AffineMatrixf* matrix, float* p, int n) : M(matrix), points(p), count(n) {}

    void threadFunc(int chunk, int numChunks) override {
        int begin, end;
        meshChunkRange(count, chunk, numChunks, begin, end);
        const float(*m)[3] = M->m;
        for (float* p = points + 3 * begin; p != points + 3 * end; p += 3) {
            // All three inputs are saved first, because p is overwritten while the later
            // components still need them. With 2 on the diagonal and (1, 0, 0) as the last row,
            // the point (1, 1, 1) becomes (3, 2, 2).
            const float x = p[0], y = p[1], z = p[2];
            for (int j = 0; j < 3; ++j) p[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
        }
    }

private:
    // Borrowed from the function that starts the run, so the worker must not outlive that call.
    const vnLinear::AffineMatrixf* M;
    float* points;
    int count;
};

class MeshTransform2d final : public vnUtil::ThreadedAlg {
public:
    MeshTransform2d(const Transform2d* transform, float* p, int n) : T(transform), points(p), count(n) {}

    void threadFunc(int chunk, int numChunks) override {
        int begin, end;
        meshChunkRange(count, chunk, numChunks, begin, end);
        const float sx = T->scaleX, sy = T->scaleY, ox = T->offsetX, oy = T->offsetY;
        float* const last = points + 2 * end;
        // With scale 2 and offset 1, the coordinate 3 becomes 3·2 + 1 = 7 here and (3 + 1)·2 = 8
        // in the other branch.
        if (T->mode == 0) {
            for (float* p = points + 2 * begin; p != last; p += 2) {
                p[0] = p[0] * sx + ox;
                p[1] = p[1] * sy + oy;
            }
        } else {
            for (float* p = points + 2 * begin; p != last; p += 2) {
                p[0] = (p[0] + ox) * sx;
                p[1] = (p[1] + oy) * sy;
            }
        }
    }

private:
    const Transform2d* T;
    float* points;
    int count;
};

vnUtil::ThreadPool* poolFor(int n) {
    return n >= kTransformPoolThreshold ? vnUtil::getThreadPool() : vnUtil::getSimpleThreadPool();
}

bool isIdentity(const vnLinear::AffineMatrixf& M) {
    return M.isEqual(vnLinear::AffineMatrixf::Identity, kIdentityTolerance);
}

// Transforms and renormalises n vectors by the normal matrix of M; false, and
// the vectors untouched, when there is none.
bool transformNormals(float* normals, int n, const vnLinear::AffineMatrixf& M) {
    vnLinear::AffineMatrixf N;
    if (!meshNormalMatrix(M, N)) return false;
    // The point transform also adds the last row of N, so that row has to be zero for directions.
    meshTransformPoints(normals, n, N);
    // The normal matrix does not keep lengths: a uniform scale by 2 leaves unit normals at length
    // 0.5.
    meshNormalizeNormals(normals, n);
    return true;
}

}  // namespace

// Computes in double and converts the result back to float. On failure normalMatrix keeps its old
// value.
bool meshNormalMatrix(const vnLinear::AffineMatrixf& M, vnLinear::AffineMatrixf& normalMatrix) {
    const vnLinear::AffineMatrix m(&M.m[0][0]);
    vnLinear::AffineMatrix n;
    bool ok = false;
    vnLinear::AffineMatrix::normalMatrix(n, m, ok);
    if (ok) normalMatrix = vnLinear::AffineMatrixf(n);
    return ok;
}

void meshTransformPoints(float* points, int n, const vnLinear::AffineMatrixf& M) {
    if (!points || n <= 0) return;
    // M may live in the array being transformed; the workers read a copy.
    const vnLinear::AffineMatrixf matrix = M;
    MeshTransform alg(&matrix, points, n);
    poolFor(n)->run(alg);
}

void meshTransformPointsUnlessIdentity(float* points, int n, const vnLinear::AffineMatrixf& M) {
    if (!isIdentity(M)) meshTransformPoints(points, n, M);
}

void meshTransformPoints2d(float* points, int n, const Transform2d& T) {
    if (!points || n <= 0) return;
    const Transform2d transform = T;
    MeshTransform2d alg(&transform, points, n);
    poolFor(n)->run(alg);
}

void meshTransformPoints2dUnlessIdentity(float* points, int n, const Transform2d& T) {
    if (T.mode == 1 && std::fabs(T.scaleX - 1) < kIdentityTolerance &&
        std::fabs(T.scaleY - 1) < kIdentityTolerance && std::fabs(T.offsetX) < kIdentityTolerance &&
        std::fabs(T.offsetY) < kIdentityTolerance)
        return;
    meshTransformPoints2d(points, n, T);
}

void meshTransformVertices(CompactMesh& mesh, const vnLinear::AffineMatrixf& M, MeshModification& record) {
    // Returns without applying record, so a caller that has already marked changes in it must rule
    // out an identity matrix first, as meshTransform does.
    if (isIdentity(M)) return;
    // M may refer to data that the steps below overwrite, and the normals need the same matrix
    // after the positions have moved.
    const vnLinear::AffineMatrixf matrix = M;
    const int n = mesh.getNumVertices();
    meshTransformPoints(mesh.getVertices(), n, matrix);
    if (float* normals = mesh.getNormals()) {
        if (transformNormals(normals, n, matrix))
            record.setNormalsChanged();
        else
            record.setNormalsKept();
    }
    // Comes last, so that positions and normals already agree when the change is announced.
    mesh.applyModification(record);
}

void meshTransform(CompactMesh& mesh, const vnLinear::AffineMatrixf& M) {
    if (isIdentity(M)) return;
    const vnLinear::AffineMatrixf matrix = M;
    vnOS::StopWatch watch;
    watch.start();
    // One record collects both halves of the work. The triangle normals must be marked in it
    // before meshTransformVertices is called, since that call applies it.
    MeshModification record(&mesh, 0);
    if (float* triangleNormals = mesh.getTriangleNormalFloats()) {
        if (transformNormals(triangleNormals, mesh.getNumTriangles(), matrix))
            record.setTriangleNormalsChanged();
        else
            record.setTriangleNormalsKept();
    }
    meshTransformVertices(mesh, matrix, record);
    meshDebugChannel().print("meshTransform: %d vertices  %f s\n", mesh.getNumVertices(), watch.stop());
}

// A box from (2, 0, 0) to (6, 2, 1) has extent 4 and centre (4, 1, 0.5), so its lower corner moves
// to (-0.5, -0.25, -0.125).
void meshNormalizeToUnitBox(CompactMesh& mesh) {
    BoundingBox box;
    meshBoundingBox(mesh, box);
    if (!box.isValid()) return;
    float extent = 0, centre[3];
    for (int i = 0; i < 3; ++i) {
        extent = std::max(extent, box.max[i] - box.min[i]);
        centre[i] = (box.min[i] + box.max[i]) * 0.5f;
    }
    // Every vertex on one point would divide by zero.
    if (!(extent > 0) || !std::isfinite(extent)) return;
    // The extent can be finite while the centre is not: bounds of 2e38 and 3e38 differ by 1e38,
    // but their sum overflows a float.
    for (float c : centre)
        if (!std::isfinite(c)) return;
    vnLinear::AffineMatrix A;
    A.scaleLinear(1.0 / double(extent));
    // The centre is in unscaled units, so the translation has to act before the scale. Applied
    // after it, a centre of 4 with extent 4 would land at 4/4 - 4 = -3 instead of 0.
    A.translateLocal(-centre[0], -centre[1], -centre[2]);
    meshTransform(mesh, vnLinear::AffineMatrixf(A));
}

}  // namespace vnGeom
