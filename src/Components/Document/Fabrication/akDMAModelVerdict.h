#pragma once

// The verdict on a model read to be cut, the same in every program and in
// the fabrication tool's import: a surface closed up to rounding is welded
// closed, a sound one is taken as it is, any other is repaired or refused
// with its reason.

#include <string>

namespace vnGeom {
class CompactMesh;
}

namespace akDMA {

// Edges used by one triangle only: a closed surface has none.
int boundaryEdges(const vnGeom::CompactMesh& mesh);

// A surface closed only up to rounding (a seam or a pole computed twice with
// cos and sin) is closed: when the mesh has boundary edges, corners nearer
// than the slicer's own welding distance (1e-8 of the box's diagonal) become
// one vertex and the triangles that this leaves without area go. Returns
// how many vertices were merged (0: the mesh is unchanged).
int weldWithinRounding(vnGeom::CompactMesh& mesh);

// What keeps a model's surface from being cut as it is. Every program that
// slices a model judges it by these, so a model one refuses, all refuse.
struct ModelFaults {
    int openEdges = 0;
    bool manifold = true;
    bool oriented = true;
    bool crossing = false;
    // Bodies that touch face to face, and bodies inside material they add
    // nothing to (looked for in an uncrossed surface only).
    bool touching = false;
    bool nested = false;
    bool sound() const { return openEdges == 0 && manifold && oriented && !crossing && !touching && !nested; }
    // "open (N boundary edges), not manifold, …"; empty for a sound surface.
    std::string describe() const;
};

// The faults of mesh. noCrossings: the caller has shown already that no two
// triangles cross, which spares the search.
ModelFaults findModelFaults(vnGeom::CompactMesh& mesh, bool noCrossings = false);

// Repairs mesh in place into a clean closed surface, as the fabrication
// tool repairs an import. False, the mesh unchanged, when it cannot be, with
// problem "NAME: the model could not be repaired", for an open surface how
// many boundary edges it has, then ": " and the repair's reason. A mesh the repair finds nothing to mend
// in is kept as it is, mended (when given) then false.
bool repairModel(vnGeom::CompactMesh& mesh, const ModelFaults& faults, const std::string& name,
                 std::string& problem, bool* mended = nullptr);

// The verdict on a model read for cutting: sound, or repaired (repaired
// then true), or refused with the reason in problem.
bool prepareModelForCutting(vnGeom::CompactMesh& mesh, const std::string& name, bool& repaired,
                            std::string& problem);

}  // namespace akDMA
