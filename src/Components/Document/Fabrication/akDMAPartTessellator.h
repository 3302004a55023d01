#pragma once

// Display meshes of the cut parts: every part of every slice becomes a thin
// plate in its own plane, with a filled face and an outline per component
// and a side wall per outline loop (z runs across the stock thickness). Also
// the texture matrices with which the views map the side-wall image.

#include <boost/shared_ptr.hpp>

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnVector.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"

namespace corvel {
class slice_t;
}

namespace akDMA {

class FabPipeline;
struct TessellateImpl;

// Builds the tessellations of every part of every slice of the controller's
// slice set and stores them per slice, then groups them by the pipeline's
// multiple-components error. Runs inside the caller's open modification of
// the slice set. The short-edge tolerance is 1e-5 of the prepared mesh's
// world box diagonal (the base length tolerance without one).
void tessellateSliceParts(FabPipeline* controller);
// Only the grouping: the slice set keeps no display mesh.
void groupSliceParts(FabPipeline* controller);

// Whether the slicing builds the display meshes of the parts it makes (on
// by default): they are what a 3D view of the slices draws, and a host that
// draws none (plans, unless it saves a project with its picture) turns it
// off. Their memory grows with every outline point of the run. Process-wide.
void setSlicingBuildsDisplayMeshes(bool on);
bool slicingBuildsDisplayMeshes();
// Builds the display meshes of a slice set cut without them, in a change of
// the set of its own that leaves its parts as they are: the layout and the
// assembly made from them stay. For a host that needs them only after the
// plans are written (plans, for a saved project's picture), so that the two
// never take their memory at once.
void buildDisplayMeshes(FabPipeline* controller);

// Removes from a closed loop the points that end an edge shorter than
// tolerance, then the inner points of nearly straight runs; never below four
// points, and the straight-run pass keeps the first and the last point.
void cleanLoop(vn::vector<vnLinear::Point2>& loop, double tolerance);

// The working state of one part: its components (the part, or the parts
// its separate outer outlines make) and their cleaned loops.
class PartTessellator {
public:
    using MeshList = akDMD::FabPartTessellation::MeshList;
    enum Kind { Outlines = 0, Faces = 1 };

    // A part without polygons, or whose first polygon has no area, gets no
    // components: every output stays empty.
    PartTessellator(const boost::shared_ptr<corvel::slice_t>& slice, int partIndex, double tolerance);
    ~PartTessellator();
    PartTessellator(const PartTessellator&) = delete;
    PartTessellator& operator=(const PartTessellator&) = delete;

    // Appends one mesh per component: triangulated faces, or
    // outlines as line strips. A component whose triangulation fails gets
    // no face.
    void tessellate(int kind, MeshList& out);
    // Appends one closed strip wall per loop, from +halfThickness to
    // -halfThickness in z.
    void tessellateSides(double halfThickness, MeshList& out);

    int componentCount() const;

private:
    TessellateImpl* mImpl;
    bool mOwnsImpl = true;
};

// Texture matrices for row-vector points. The thickness t is the length of
// offset; a zero thickness gives zero scales instead of infinite ones.
// (x, y, z) -> (x + u0, 0.5 - z / 2t, 0.5 + y / 2t).
vnLinear::AffineMatrix thicknessTextureMatrix(const vnLinear::Vector& offset, double u0);
// p -> p / 2g + (u0 + 0.5, 0.5, 0.5), g the length of the box diagonal.
vnLinear::AffineMatrix boxTextureMatrix(const vnLinear::Box3& box, double u0);
// (x, y, z) -> (x H / 4Wt, 0.5 - z / 2t, 0.5 + y / 2t) for the side image
// of W x H pixels; without the image (or the loader) it is taken as square.
vnLinear::AffineMatrix sideTextureMatrix(const vnLinear::Vector& offset);

}  // namespace akDMA
