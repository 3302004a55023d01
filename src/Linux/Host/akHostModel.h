#pragma once

// Reading the model a program slices or draws: an STL or OBJ file, checked so
// that a file that cannot be used is refused with a reason in the user's words.

#include <string>
#include <vector>

#include "Base/vnReference.h"
#include "Document/Fabrication/akDMAModelVerdict.h"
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

// The verdict on a model read for cutting, shared with the fabrication
// tool's import.
using akDMA::boundaryEdges;
using akDMA::findModelFaults;
using akDMA::ModelFaults;
using akDMA::prepareModelForCutting;
using akDMA::repairModel;
using akDMA::weldWithinRounding;

}  // namespace akHost
