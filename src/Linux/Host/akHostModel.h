#pragma once

// Reading the model a program slices or draws: an STL or OBJ file, checked so
// that a file that cannot be used is refused with a reason in the user's words.

#include <string>
#include <vector>

#include "Base/vnReference.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"

namespace akHost {

// The model at path as one welded triangle mesh (OBJ polygons as fans
// around their first corner). On failure returns false and sets problem to
// "<path>: <reason>": it cannot be opened (with the system's reason), it is
// not an STL or OBJ file, it is cut short, it holds no triangles or
// coordinates that are not finite. An open or otherwise broken surface is
// read as it is; repairing it is the caller's.
// Faults the reader can read past (an OBJ face that refers to a vertex the
// file does not have is left out) are added to warnings, when given, one
// "<path>: <what>" each.
bool readModel(const std::string& path, vn::Reference<vnGeom::CompactMesh>& model, std::string& problem,
               std::vector<std::string>* warnings = nullptr);

// Whether a model read to be cut (by plans or lumetra; render draws any)
// lies within the range a project holds its model to when it is read, so
// none is saved into a project that will not open; else problem is
// "<path>: <the coordinate refused and why>".
bool withinModelLimits(const vnGeom::CompactMesh& mesh, const std::string& path, std::string& problem);

// A perspective camera for a width by height picture of a model with the
// given box, from the view's side ("iso": the front right, above; "front":
// from -y; "top": from +z), the box and the ground under it (the box's
// reach from the origin plus a unit) inside the picture with a margin.
// fieldOfView: the vertical one, in radians (30 degrees by default).
vnGeom::Camera frameModel(const vnGeom::BoundingBox& box, int width, int height,
                          const std::string& view = "iso", double fieldOfView = 0.5235987755982988);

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
    bool sound() const { return openEdges == 0 && manifold && oriented && !crossing; }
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

}  // namespace akHost
