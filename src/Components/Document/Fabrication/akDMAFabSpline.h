#pragma once

// The slicing path of the spline mode: a cubic spline fitted through the 2D
// points of the slice parameters, placed in model space by the slice frame
// and sampled for the slicer. Also the revolution of a flat profile list.

#include <memory>

#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"

namespace vnNK {
class nkCompactSpline;
}
namespace vnGeom {
class CompactMesh;
}

namespace akDMA {

class FabSplinePathTessellator;

// Owns one path tessellator; empty (not valid) until points are set.
class FabSpline {
public:
    FabSpline();
    ~FabSpline();
    FabSpline(const FabSpline&) = delete;
    FabSpline& operator=(const FabSpline&) = delete;

    // Fits the spline through points and keeps frame; refuses fewer than two
    // points, leaving the tessellator as it was.
    bool setPoints(const vn::vector<vnLinear::Point2>& points, const vnLinear::AffineMatrix& frame);
    // Stays owned by this handle.
    FabSplinePathTessellator* getTessellator() const { return mTessellator.get(); }

private:
    std::unique_ptr<FabSplinePathTessellator> mTessellator;
};

// The cubic spline through the points lifted to z = 0; closed (periodic) when
// there are at least three points and the last repeats the first within
// 1e-12. out is null when the fit fails.
void fitSpline(vn::Reference<vnNK::nkCompactSpline>& out, const vn::vector<vnLinear::Point2>& points);

// The arc length of the fitted spline, within tolerance (a length in the
// points' unit, as the run's cut sizes give it: no default, as any fixed
// number would be a length in one unit only); -1 for fewer than two points
// or a failed fit.
double splineLength(const vn::vector<vnLinear::Point2>& points, double tolerance);

// The mesh of the profile given as x, y pairs, revolved in steps about the
// axis. An unpaired last value is ignored; fewer than three steps or fewer
// than two points give null.
void revolveProfile(vn::Reference<vnGeom::CompactMesh>& out, const vn::vector<float>& coordinates, int steps);

}  // namespace akDMA
