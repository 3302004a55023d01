#pragma once

// Vertex welding and the vertex-to-triangle adjacency. Welding merges
// vertices whose positions (and, when the normals came with the data, normals
// and uvs) are exactly equal and renumbers everything that indexes vertices.

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshSelect.h"

#include "Base/vnProgress.h"

#include <cstddef>
#include <vector>

namespace vnGeom {

// Decides whether two vertices the sort placed next to each other are one point.
class IMeshVertexEqualityChecker {
public:
    virtual ~IMeshVertexEqualityChecker() = default;
    // earlier and later point at three floats each, in sort order.
    virtual bool equal(const float* earlier, const float* later) const = 0;
};

// Exact equality of x, y and z as floats: −0 equals +0, NaN equals nothing.
class DefaultMeshVertexEqualityChecker : public IMeshVertexEqualityChecker {
public:
    bool equal(const float* a, const float* b) const override {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
};

// Welds positions one at a time as they arrive, as the default checker would:
// exactly equal x, y and z (−0 equal to +0, NaN equal to nothing). A group
// keeps the position last added to it. ranks() numbers the groups in the
// order of their positions, ties (NaN) in the order they were first added.
class PositionWelder {
public:
    explicit PositionWelder(std::size_t expectedGroups = 0);
    // The group of p, a new one when no earlier position equals it.
    int add(const float* p);
    int getNumGroups() const { return int(mPositions.size() / 3); }
    const float* getPositions() const { return mPositions.data(); }
    std::vector<int> ranks() const;

private:
    void grow();

    std::vector<float> mPositions;
    std::vector<int> mTable;  // group + 1, 0 when free
    // The groups last found, by hash: the corners of a facet's neighbours
    // usually come shortly after it, and this stays in the nearest cache.
    std::vector<int> mRecent;
    std::size_t mMask = 0;
};

// Welds with the default checker; the remap is dropped.
void meshCompact(CompactMesh& mesh, vnUtil::Progress& progress);
// Welds and leaves the old-to-new vertex map in remap (the identity when
// nothing merged, in which case the mesh is untouched).
void meshCompact(CompactMesh& mesh, vnUtil::Progress& progress, Remap& remap,
                 const IMeshVertexEqualityChecker& checker);

// Replaces adjacency with the ascending triangle list of every vertex.
void meshAdjTris(const CompactMesh& mesh, MeshAdjTris& adjacency);

}  // namespace vnGeom
