#pragma once

// Small records that travel between mesh operations and their callers: a
// point on a mesh as a triangle and barycentric weights, a placed mesh, and a
// 2-D polyline whose points carry a parameter.

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnList.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"

#include <cstdint>

namespace vnGeom {

struct MeshTriangle;
class CompactMesh;

// A point on a triangle of a mesh; all weights 0 means nothing was hit.
struct MeshHit {
    double w0 = 0, w1 = 0, w2 = 0;
    std::int32_t triangle = 0;

    bool isValid() const { return w0 != 0 || w1 != 0 || w2 != 0; }
    vnLinear::Point getPoint(const float* vertices, const MeshTriangle* triangles) const;
    bool setFromPoint(int triangleIndex, const float* vertices, const MeshTriangle* triangles,
                      const vnLinear::Point& p);
};

// Signed area ratios of P against the triangle A, B, C; false, and all three
// 0, for a degenerate triangle. P at a corner (within 1e-12) gives exact weights.
bool barycentricWeights(double* weights, const vnLinear::Point& a, const vnLinear::Point& b,
                        const vnLinear::Point& c, const vnLinear::Point& p);

// One mesh placed by a single-precision affine transform; the mesh is not owned.
struct MeshPlacement {
    explicit MeshPlacement(const CompactMesh* placed) : mesh(placed) {}
    vnLinear::AffineMatrixf transform;
    const CompactMesh* mesh;
};

void addMeshPlacement(vn::list<MeshPlacement>& placements, CompactMesh* mesh);

// A list of 2-D points, each with a parameter t.
class Polyline2d : public vn::ReferenceCount {
public:
    struct vertex2d {
        double x, y, t;
    };

    Polyline2d() = default;
    // Point i takes the i-th parameter; parameters must hold at least as many values.
    Polyline2d(const vn::vector<vnLinear::Point2>& points, const vn::vector<double>& parameters);
    ~Polyline2d() override = default;

    int getNumPoints() const { return points.size(); }
    const vertex2d& getPoint(int i) const { return points[i]; }
    void setParametersToIndices();
    // Refuses a repeat of the last point or of any point but the first.
    void addPoint(const vnLinear::Point2& p);
    // Recomputed first when stale; an empty polyline keeps the empty box.
    const vnLinear::Box2& getBounds();

private:
    vnLinear::Box2 bounds;
    vn::vector<vertex2d> points;
};

}  // namespace vnGeom
