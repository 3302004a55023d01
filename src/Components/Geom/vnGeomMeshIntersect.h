#pragma once

// Self-intersection search: every pair of triangles of a mesh that cross
// without sharing a vertex, with the crossing segment on each of them.
// Candidate pairs come from the voxels the two triangles share.

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshHit.h"
#include "Geom/vnGeomOctree.h"

#include <deque>

namespace vnUtil {
class Progress;
}

namespace vnGeom {

// The two end points of a crossing segment on one triangle; both hits name it.
struct MeshIntersectPair {
    MeshIntersectPair() { first.triangle = second.triangle = -1; }
    MeshHit first;
    MeshHit second;
};

class MeshIntersectImpl;

// The search state for one state of a mesh, its octree and triangle
// partition, all of which must outlive it unchanged.
class MeshIntersect {
public:
    MeshIntersect(const CompactMesh* mesh, const Octree* octree, const OctreeTris* partition);
    ~MeshIntersect();

    MeshIntersectImpl* getImpl() const { return mImpl; }

private:
    MeshIntersect(const MeshIntersect&) = delete;
    MeshIntersect& operator=(const MeshIntersect&) = delete;

    MeshIntersectImpl* mImpl;
    bool mOwnsImpl;
};

// The search's test of one candidate pair of a mesh's triangles (vertices:
// three floats each): true when they cross without sharing a vertex, with
// the crossing segment in from and to. Boxes are the caller's to check.
bool meshTrianglesCross(const float* vertices, const MeshTriangle& a, const MeshTriangle& b,
                        vnLinear::Point& from, vnLinear::Point& to);

// Replaces result with two records per crossing pair (one per triangle), on
// the installed thread pool. A cancelled progress ends the search with what
// was found so far.
void meshSelfIntersect(MeshIntersect& intersect, vnUtil::Progress* progress,
                       std::deque<MeshIntersectPair>& result);

}  // namespace vnGeom
