#pragma once

// A closed triangle mesh from a profile spun about the z axis. In the profile,
// x is the distance from the axis and y the height; it is a closed outline,
// counter-clockwise (up along its outer side, back down near the axis). Points
// with x below 1e-6 lie on the axis. A profile point (x, y) at angle θ becomes
// the vertex (x·cos θ, x·sin θ, y).

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshHit.h"

#include "Base/vnReference.h"

namespace vnGeom {

// Sets out to the mesh of profile revolved in max(segments, 3) steps, or to
// null when the profile never leaves the axis or when the mesh would have
// more vertices or triangles than an int counts (the callers bound the steps
// far below that: akSupport::kRevolveSegments). A clockwise profile is revolved
// as its reversed copy; axis points of equal height count once. The profile
// is left unchanged.
void revolvePolyline(vn::Reference<CompactMesh>& out, const Polyline2d& profile, int segments);

}  // namespace vnGeom
