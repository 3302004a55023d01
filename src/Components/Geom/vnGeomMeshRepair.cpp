#include "Geom/vnGeomMeshRepair.h"

#include "Geom/vnGeomMeshDuplicates.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshOrient.h"
#include "Geom/vnGeomMeshSelect.h"

namespace vnGeom {

MeshRepair::MeshRepair(CompactMesh* mesh) : mMesh(mesh), mCharacteristics(new MeshCharacteristics(mesh)) {}

void MeshRepair::setCharacteristics(const vn::Reference<MeshCharacteristics>& characteristics) {
    mCharacteristics = characteristics;
}

void MeshRepair::setFixSelfIntersections(bool fix) {
    mFixSelfIntersections = fix;
    if (!fix) mCharacteristics->invalidate(MeshCharacteristics::kNoSelfIntersections);
}

bool MeshRepair::storedSelectionDeletable() const {
    return mStoredSelection.setCount > 0 && mStoredSelection.setCount < mMesh->getNumTriangles();
}

bool MeshRepair::needsRepair() {
    MeshCharacteristics& facts = *mCharacteristics;
    if (!facts.hasNoDuplicateTris()) return true;
    if (!facts.isManifold()) return true;
    if (!facts.isOriented()) return mOrientationPending ? storedSelectionDeletable() : true;
    if (mFixSelfIntersections && !facts.hasNoSelfIntersections()) return true;
    if (fixSmallAngles) return !facts.hasNoSmallAngles(angleThreshold);
    return false;
}

bool MeshRepair::repairStep() {
    // The characteristics stay alive even when a listener replaces them.
    vn::Reference<MeshCharacteristics> held = mCharacteristics;
    MeshCharacteristics& facts = *held;
    MeshCache* cache = facts.getMeshCache();

    // Fact 32 dropped alone frees the report that fact 1 still stands on;
    // search again rather than act on nothing.
    if ((facts.invalidate(0) & MeshCharacteristics::kNoDuplicateTris) && !facts.getDuplicateTris())
        facts.invalidate(MeshCharacteristics::kNoDuplicateTris | MeshCharacteristics::kNoRepeatedTris);

    if (!facts.hasNoDuplicateTris()) {
        vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(cache, mMesh);
        meshRemoveDuplicateTris(mMesh, adjacency.get(), *facts.getDuplicateTris());
    } else if (!facts.isManifold()) {
        vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(cache, mMesh);
        meshRepairManifold(mMesh, *adjacency, *facts.getManifoldReport());
    } else if (!facts.isOriented()) {
        if (mOrientationPending) {
            if (!storedSelectionDeletable()) return false;
            selectStoredTriangles();
            MeshDelete record(*mMesh);
            meshDeleteSelected(record);
            mOrientationPending = false;
            mStoredSelection.resize(0);
        } else {
            // Flips what can be flipped; a piece that cannot be oriented is
            // kept for deletion by the next step.
            vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(cache, mMesh);
            MeshOrient orient(mMesh, adjacency.get());
            orient.orient();
            mOrientationPending = true;
            if (!orient.consistent) {
                mStoredSelection = orient.visited;
                if (mStoredSelection.setCount >= mMesh->getNumTriangles()) mStoredSelection.resize(0);
            }
        }
    } else if (mFixSelfIntersections && !facts.hasNoSelfIntersections()) {
        mMesh->getTriangleSelection() = facts.getSelfIntersectingTris();
        vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(cache, mMesh);
        MeshSelect(*mMesh, *adjacency).selectVerticesFromTriangles();
        MeshDelete record(*mMesh);
        meshDeleteSelected(record);
    } else if (fixSmallAngles && !facts.hasNoSmallAngles(angleThreshold)) {
        vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(cache, mMesh);
        vn::vector<int> triangles;
        meshTrianglesOfEdges(*facts.getSmallAngleEdges(), *mMesh, *adjacency, triangles);
        MeshDelete record(*mMesh);
        meshDeleteTriangles(record, *adjacency, triangles);
    } else {
        return false;
    }
    facts.invalidate(MeshCharacteristics::kAll);
    return true;
}

void MeshRepair::selectStoredTriangles() {
    mMesh->clearSelections();
    mMesh->getTriangleSelection() = mStoredSelection;
    vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(mCharacteristics->getMeshCache(), mMesh);
    MeshSelect(*mMesh, *adjacency).selectVerticesFromTriangles();
}

}  // namespace vnGeom
