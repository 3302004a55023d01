/*
 * Removes the defects of a mesh, one kind per step, as the characteristics report them.
 * needsRepair and repairStep ask the same questions in the same order, so a step acts on the
 * defect that the query found. A step that did its work invalidates the facts, so the next one
 * judges the changed mesh. Orientation can take two steps: the first flips triangles and stores a
 * piece it could not orient, the second deletes that piece. Crossing triangles and small angles
 * are deleted only after keepClosed has trimmed the choice.
 */
#include "Geom/vnGeomMeshRepair.h"

#include "Geom/vnGeomMeshDuplicates.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshOrient.h"
#include "Geom/vnGeomMeshSelect.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vnGeom {

namespace {

// A clean-up may never open a closed mesh: when every edge of the mesh has
// two triangles, only triangles whose neighbours all go too may be deleted,
// which leaves whole closed pieces. A mesh with open edges keeps the
// selection as it is.
void keepClosed(const CompactMesh& mesh, BitArray& selection) {
    const int n = mesh.getNumTriangles();
    const MeshTriangle* triangles = mesh.getTriangles();
    auto key = [](std::int32_t a, std::int32_t b) {
        // The smaller index goes into the high half, so both directions of an edge share one key:
        // (7, 3) and (3, 7) both become 3 << 32 | 7.
        if (a > b) std::swap(a, b);
        return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
    };
    std::unordered_map<std::uint64_t, std::vector<int>> edges;
    // In a closed mesh each triangle has three edges and each edge two triangles, so 4 triangles
    // make 6 edges.
    edges.reserve(std::size_t(n) * 3 / 2);
    for (int t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) edges[key(triangles[t].v[k], triangles[t].v[(k + 1) % 3])].push_back(t);
    // A single edge with one triangle, or with three, is enough to leave the selection unchanged.
    for (const auto& [edge, users] : edges)
        if (users.size() != 2) return;

    std::vector<int> work;
    for (int t = 0; t < n; ++t)
        if (selection.isSet(t)) work.push_back(t);
    // Each round drops a selected triangle that borders an unselected one and queues its selected
    // neighbours, which now border one too. Bits are only cleared here, so the loop ends. On a
    // closed mesh in one piece, a single unselected triangle shrinks the selection to nothing.
    while (!work.empty()) {
        const int t = work.back();
        work.pop_back();
        // Several cleared neighbours can queue the same triangle, so it may have been dropped
        // since.
        if (!selection.isSet(t)) continue;
        bool opens = false;
        for (int k = 0; k < 3 && !opens; ++k)
            for (int u : edges[key(triangles[t].v[k], triangles[t].v[(k + 1) % 3])])
                if (!selection.isSet(u)) opens = true;
        if (!opens) continue;
        selection.clear(t);
        for (int k = 0; k < 3; ++k)
            for (int u : edges[key(triangles[t].v[k], triangles[t].v[(k + 1) % 3])])
                if (selection.isSet(u)) work.push_back(u);
    }
}

}  // namespace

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
    // After the flipping step the stored piece decides. If it is empty or the whole mesh the
    // answer is false, and the checks below are not reached.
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
            // The stored bits are triangle indices from the previous step, so the mesh must not be
            // renumbered between the two steps.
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
                // A piece that covers the whole mesh is forgotten, so that the next step cannot
                // delete everything.
                if (mStoredSelection.setCount >= mMesh->getNumTriangles()) mStoredSelection.resize(0);
            }
        }
    } else if (mFixSelfIntersections && !facts.hasNoSelfIntersections()) {
        BitArray chosen = facts.getSelfIntersectingTris();
        keepClosed(*mMesh, chosen);
        // Nothing was deleted, so the facts still describe the mesh and are kept.
        if (chosen.setCount == 0) return false;
        mMesh->getTriangleSelection() = chosen;
        vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(cache, mMesh);
        // meshDeleteSelected drops a vertex only if it is selected. Without this call the corners
        // of the deleted triangles would stay behind unused.
        MeshSelect(*mMesh, *adjacency).selectVerticesFromTriangles();
        MeshDelete record(*mMesh);
        meshDeleteSelected(record);
    } else if (fixSmallAngles && !facts.hasNoSmallAngles(angleThreshold)) {
        vn::Reference<MeshAdjTris> adjacency = cachedAdjTris(cache, mMesh);
        vn::vector<int> triangles;
        // The triangles on both sides of a sharp edge become candidates for deletion.
        meshTrianglesOfEdges(*facts.getSmallAngleEdges(), *mMesh, *adjacency, triangles);
        BitArray chosen(mMesh->getNumTriangles());
        for (int t : triangles) chosen.set(t);
        keepClosed(*mMesh, chosen);
        if (chosen.setCount == 0) return false;
        triangles.clear();
        for (int t = 0; t < mMesh->getNumTriangles(); ++t)
            if (chosen.isSet(t)) triangles.push_back(t);
        MeshDelete record(*mMesh);
        meshDeleteTriangles(record, *adjacency, triangles);
    } else {
        return false;
    }
    // Reached only when a branch has done its work; the early returns above skip it.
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
