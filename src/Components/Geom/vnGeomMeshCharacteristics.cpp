/*
 * Answers yes-or-no questions about a mesh on demand and keeps the answers. test runs the compute
 * step of each requested fact whose bit is missing from mComputed; the step stores the verdict in
 * mValid and its findings, if it has some, in a member. Steps that need adjacency or octrees take
 * them from the mesh cache, so several facts share one build. Facts and cache have separate
 * lifetimes: invalidate leaves the cache alone, and nothing else clears mComputed, so it has to be
 * called after the mesh changes.
 */
#include "Geom/vnGeomMeshCharacteristics.h"

#include "Geom/vnGeomMeshCache.h"
#include "Geom/vnGeomMeshDuplicates.h"
#include "Geom/vnGeomMeshIntersect.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshOrient.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomOctree.h"

#include "Base/vnProgress.h"

#include <deque>

namespace vnGeom {

vn::Reference<MeshAdjTris> cachedAdjTris(MeshCache* cache, CompactMesh* mesh) {
    // The slot is untyped, so the cast relies on slot 0 holding nothing but a MeshAdjTris. The new
    // reference is taken before the getter's temporary one is released.
    vn::Reference<MeshAdjTris> adjacency(static_cast<MeshAdjTris*>(cache->getAdjTris(mesh).get()));
    if (!adjacency) {
        adjacency = new MeshAdjTris;
        meshAdjTris(*mesh, *adjacency);
        cache->setAdjTris(mesh, adjacency);
    }
    return adjacency;
}

// The leaf size counts only when the octree is built: after a call with 16, a call with 32 still
// gets the 16-point octree while that stays in the slot.
vn::Reference<Octree> cachedOctree(MeshCache* cache, CompactMesh* mesh, int pointsPerLeaf) {
    vn::Reference<Octree> octree(static_cast<Octree*>(cache->getOctree(mesh).get()));
    if (!octree) {
        BoundingBox box;
        meshBoundingBox(*mesh, box);
        octree = new Octree(mesh->getNumVertices(), mesh->getVertices(), box, true,
                            pointsPerLeaf >= 1 ? pointsPerLeaf : 16);
        cache->setOctree(mesh, octree);
    }
    return octree;
}

vn::Reference<OctreeTris> cachedOctreeTris(MeshCache* cache, CompactMesh* mesh) {
    vn::Reference<OctreeTris> partition(static_cast<OctreeTris*>(cache->getOctreeTris(mesh).get()));
    if (!partition) {
        // The partition is built over whichever octree the slot holds; -1 asks for the default
        // leaf size if there is none yet.
        vn::Reference<Octree> octree = cachedOctree(cache, mesh, -1);
        partition = new OctreeTris;
        OctreeTris::partition(mesh, octree.get(), partition.get());
        cache->setOctreeTris(mesh, partition);
    }
    return partition;
}

MeshCharacteristics::MeshCharacteristics(CompactMesh* mesh) : mMesh(mesh), mCache(new SimpleMeshCache) {}

MeshCharacteristics::~MeshCharacteristics() {
    invalidate(kAll);
    if (mOwnsCache) delete mCache;
}

int MeshCharacteristics::test(int mask) {
    auto missing = [&](int bit) { return (mask & bit) != 0 && (mComputed & bit) == 0; };
    if (missing(kManifold)) computeManifold();
    if (missing(kOriented)) computeOriented();
    // This settles 32 along with 1, and missing reads mComputed afresh, so a mask of 33 on a new
    // object runs one search, not two.
    if (missing(kNoDuplicateTris)) computeDuplicates(kNoDuplicateTris);
    if (missing(kNoRepeatedTris)) computeDuplicates(kNoRepeatedTris);
    if (missing(kNoSelfIntersections)) computeSelfIntersections();
    // This fact depends on a limit: computed at 15 degrees and then asked at 20, it is computed
    // again.
    if ((mask & kNoSmallAngles) != 0 && (missing(kNoSmallAngles) || mAngle != mUsedAngle))
        computeSmallAngles();
    // With several bits asked, a nonzero result does not mean that all hold: test(6) on a manifold
    // but unoriented mesh gives 2.
    return mValid & mask;
}

void MeshCharacteristics::computeManifold() {
    delete mManifoldReport;
    mManifoldReport = new ManifoldReport;
    vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(mCache, mMesh);
    meshManifold(*mMesh, *adjacency, *mManifoldReport);
    if (mManifoldReport->badEdges.empty() && mManifoldReport->badVertices.setCount == 0)
        mValid |= kManifold;
    else
        mValid &= ~kManifold;
    mComputed |= kManifold;
}

void MeshCharacteristics::computeOriented() {
    vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(mCache, mMesh);
    if (meshIsOriented(mMesh, adjacency.get()))
        mValid |= kOriented;
    else
        mValid &= ~kOriented;
    mComputed |= kOriented;
}

// One search settles both facts: 1 holds when it found nothing, 32 when it
// found no duplicate and no index-degenerate triangle, whichever was asked.
void MeshCharacteristics::computeDuplicates(int bit) {
    // The report is replaced, so a pointer taken earlier from getDuplicateTris is no longer valid.
    delete mDuplicates;
    mDuplicates = new DuplicateTris;
    meshDuplicateTris(mMesh, *mDuplicates);
    const bool noRepeats = mDuplicates->duplicates.empty() && mDuplicates->indexDegenerate.empty();
    const bool nothing = noRepeats && mDuplicates->positionDegenerate.empty();
    // Asked alone, fact 32 leaves a computed fact 1 as it stands.
    if (bit == kNoDuplicateTris || nothing)
        mValid = nothing ? mValid | kNoDuplicateTris : mValid & ~kNoDuplicateTris;
    mValid = noRepeats ? mValid | kNoRepeatedTris : mValid & ~kNoRepeatedTris;
    // Asked for 32 alone, fact 1 is not marked computed, so a later test(1) searches again.
    mComputed |= bit == kNoDuplicateTris ? kNoDuplicateTris | kNoRepeatedTris : kNoRepeatedTris;
}

void MeshCharacteristics::computeSelfIntersections() {
    // Fetched first, so that a partition built by the next call finds this octree in the slot and
    // matches it.
    vn::Reference<Octree> octree = cachedOctree(mCache, mMesh, -1);
    vn::Reference<OctreeTris> partition = cachedOctreeTris(mCache, mMesh);
    std::deque<MeshIntersectPair> crossings;
    {
        MeshIntersect intersect(mMesh, octree.get(), partition.get());
        vnUtil::Progress progress;
        meshSelfIntersect(intersect, &progress, crossings);
    }
    if (!crossings.empty()) {
        mSelfIntersecting.resize(mMesh->getNumTriangles());
        for (const MeshIntersectPair& pair : crossings) {
            const int t = pair.first.triangle;
            if (t >= 0 && t < mSelfIntersecting.count) mSelfIntersecting.set(t);
        }
        mValid &= ~kNoSelfIntersections;
    } else {
        mValid |= kNoSelfIntersections;
    }
    mComputed |= kNoSelfIntersections;
}

void MeshCharacteristics::computeSmallAngles() {
    delete mSmallAngleEdges;
    mSmallAngleEdges = new MeshEdgeList;
    vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(mCache, mMesh);
    meshFindAnglesLessThan(*mMesh, *adjacency, mAngle, *mSmallAngleEdges);
    if (mSmallAngleEdges->empty())
        mValid |= kNoSmallAngles;
    else
        mValid &= ~kNoSmallAngles;
    mUsedAngle = mAngle;
    mComputed |= kNoSmallAngles;
}

int MeshCharacteristics::invalidate(int mask) {
    // Facts 1 and 32 share one report, so dropping either frees it, even while the other stays
    // computed.
    if (mask & (kNoDuplicateTris | kNoRepeatedTris)) {
        delete mDuplicates;
        mDuplicates = nullptr;
    }
    if (mask & kManifold) {
        delete mManifoldReport;
        mManifoldReport = nullptr;
    }
    if (mask & kNoSelfIntersections) mSelfIntersecting.resize(0);
    if (mask & kNoSmallAngles) {
        delete mSmallAngleEdges;
        mSmallAngleEdges = nullptr;
    }
    mValid &= ~mask;
    mComputed &= ~mask;
    return mComputed;
}

}  // namespace vnGeom
