#pragma once

// Yes-or-no facts about one mesh, each computed on first demand and kept,
// with what its computation found, until invalidated; and the cached
// adjacency and octrees the facts and repairs share.

#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshSelect.h"

#include "Base/vnReference.h"

namespace vnGeom {

class MeshCache;
class Octree;
class OctreeTris;
struct DuplicateTris;
struct ManifoldReport;

// The slot values of cache for mesh, built and stored when missing.
vn::Reference<MeshAdjTris> cachedAdjTris(MeshCache* cache, CompactMesh* mesh);
// pointsPerLeaf below 1 means 16.
vn::Reference<Octree> cachedOctree(MeshCache* cache, CompactMesh* mesh, int pointsPerLeaf);
// Over the octree of 16 points per leaf.
vn::Reference<OctreeTris> cachedOctreeTris(MeshCache* cache, CompactMesh* mesh);

class MeshCharacteristics : public vn::ReferenceCount {
public:
    enum : int {
        kNoDuplicateTris = 1,
        kManifold = 2,
        kOriented = 4,
        kNoSelfIntersections = 8,
        kNoSmallAngles = 16,
        kNoRepeatedTris = 32,
        kAll = 63,
    };

    // The mesh must outlive the object; no reference is taken.
    explicit MeshCharacteristics(CompactMesh* mesh);
    ~MeshCharacteristics() override;

    // Computes the facts of mask not computed yet; the ones of mask that hold.
    int test(int mask);
    // Drops the facts of mask and their findings; the facts still computed.
    int invalidate(int mask);

    bool hasNoDuplicateTris() { return test(kNoDuplicateTris) != 0; }
    bool isManifold() { return test(kManifold) != 0; }
    bool isOriented() { return test(kOriented) != 0; }
    bool hasNoSelfIntersections() { return test(kNoSelfIntersections) != 0; }
    bool hasNoRepeatedTris() { return test(kNoRepeatedTris) != 0; }
    bool hasNoSmallAngles(double degrees) {
        mAngle = degrees;
        return test(kNoSmallAngles) != 0;
    }

    CompactMesh* getMesh() const { return mMesh; }
    MeshCache* getMeshCache() const { return mCache; }
    // Null until the fact is computed and after it is invalidated.
    DuplicateTris* getDuplicateTris() const { return mDuplicates; }
    ManifoldReport* getManifoldReport() const { return mManifoldReport; }
    MeshEdgeList* getSmallAngleEdges() const { return mSmallAngleEdges; }
    BitArray& getSelfIntersectingTris() { return mSelfIntersecting; }

private:
    MeshCharacteristics(const MeshCharacteristics&) = delete;
    MeshCharacteristics& operator=(const MeshCharacteristics&) = delete;

    void computeManifold();
    void computeOriented();
    void computeDuplicates(int bit);
    void computeSelfIntersections();
    void computeSmallAngles();

    CompactMesh* mMesh;
    MeshCache* mCache;
    bool mOwnsCache = true;
    int mValid = 0;
    int mComputed = 0;
    double mUsedAngle = 15.0;
    double mAngle = 15.0;
    ManifoldReport* mManifoldReport = nullptr;
    DuplicateTris* mDuplicates = nullptr;
    MeshEdgeList* mSmallAngleEdges = nullptr;
    BitArray mSelfIntersecting;
};

}  // namespace vnGeom
