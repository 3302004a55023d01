#pragma once

// Repairs a mesh one step at a time: each step performs the first repair its
// characteristics call for, in a fixed order (duplicate and degenerate
// triangles, non-manifold parts, inconsistent orientation, crossing
// triangles, small angles), then drops every cached fact.

#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshCharacteristics.h"

#include "Base/vnReference.h"

namespace vnGeom {

class MeshRepair {
public:
    // Creates characteristics for mesh, which must outlive the repair.
    explicit MeshRepair(CompactMesh* mesh);
    ~MeshRepair() = default;

    // Retains the new object before releasing the old, so the held one may be passed.
    void setCharacteristics(const vn::Reference<MeshCharacteristics>& characteristics);
    const vn::Reference<MeshCharacteristics>& getCharacteristics() const { return mCharacteristics; }
    // Switching it off drops the self-intersection fact.
    void setFixSelfIntersections(bool fix);

    // Whether repairStep would change something now.
    bool needsRepair();
    // True when it repaired something (or prepared the orientation deletion).
    bool repairStep();
    bool step() { return needsRepair() ? repairStep() : false; }

    // Replaces the mesh's selections by the stored triangles and their vertices.
    void selectStoredTriangles();

    const BitArray& getStoredSelection() const { return mStoredSelection; }
    bool isOrientationPending() const { return mOrientationPending; }

    bool fixSmallAngles = false;
    // Degrees; the default is the number pi/2 read as degrees.
    double angleThreshold = 1.5707963267948966;

private:
    MeshRepair(const MeshRepair&) = delete;
    MeshRepair& operator=(const MeshRepair&) = delete;

    // The stored orientation selection is neither empty nor the whole mesh.
    bool storedSelectionDeletable() const;

    CompactMesh* mMesh;
    vn::Reference<MeshCharacteristics> mCharacteristics;
    bool mFixSelfIntersections = false;
    bool mOrientationPending = false;
    BitArray mStoredSelection;
};

}  // namespace vnGeom
