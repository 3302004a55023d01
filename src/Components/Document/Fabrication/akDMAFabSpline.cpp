/*
 * Turns flat point lists into geometry for slicing. Points are fitted with a cubic spline in the z
 * = 0 plane, which is then either sampled and placed in model space by a frame, or measured for
 * its length. A failed fit travels as a null spline, which the callers turn into an empty path or
 * -1. A separate routine revolves a straight-edged profile into a mesh.
 */
#include "Document/Fabrication/akDMAFabSpline.h"

#include <cmath>

#include "Document/Fabrication/akDMAFabSplineTessellator.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshHit.h"
#include "Geom/vnGeomRevolve.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_length.h"
#include "Kernel/vnNKShared.h"
#include "Kernel/vnNKSplineThroughPoints.h"
#include "Kernel/vnTessSpline.h"

namespace akDMA {

namespace {

// An absolute distance per axis in the points' own unit, so tight that only a repeated point
// closes a path; a gap of 1e-6 stays open.
constexpr double kSameTolerance = 1e-12;

bool samePoint(const vnLinear::Point2& a, const vnLinear::Point2& b) {
    return std::fabs(a.x - b.x) <= kSameTolerance && std::fabs(a.y - b.y) <= kSameTolerance;
}

}  // namespace

void FabSplinePathTessellator::tessellate(double step, std::vector<corvel::vec_t<3, double>>& points) {
    // Cleared first, so a missing spline or failed sampling leaves an empty list, not the previous
    // path.
    points.clear();
    if (!mSpline) return;
    vnTess::TessellationProperties settings(1);
    // Caps the spacing of the samples at step.
    settings.setMaxLength(step);
    vn::vector<vnLinear::Point> samples;
    vn::vector<double> parameters, breakpoints;
    vn::vector<int> multiplicities;
    if (!vnTess::tessellateSpline(mSpline.get(), settings, samples, parameters, breakpoints, multiplicities))
        return;
    vnLinear::Point origin;
    vnLinear::Vector x, y, z;
    mFrame.getAxes(origin, x, y, z);
    points.resize(samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        const vnLinear::Point& s = samples[i];
        // Samples lie in the frame's x-y plane, so z is not used. With origin (10,0,0), x axis
        // (0,1,0) and y axis (0,0,1), sample (2,3) becomes (10,2,3).
        points[i] =
            corvel::vec_t<3, double>(origin.x + s.x * x.x + s.y * y.x, origin.y + s.x * x.y + s.y * y.y,
                                     origin.z + s.x * x.z + s.y * y.z);
    }
}

FabSpline::FabSpline() : mTessellator(new FabSplinePathTessellator) {}

// Defined here because unique_ptr needs the complete tessellator type to delete it.
FabSpline::~FabSpline() = default;

// True means there were enough points, not that the fit worked: a failed fit passes on a null
// spline.
bool FabSpline::setPoints(const vn::vector<vnLinear::Point2>& points, const vnLinear::AffineMatrix& frame) {
    if (points.size() < 2) return false;
    vn::Reference<vnNK::nkCompactSpline> spline;
    fitSpline(spline, points);
    mTessellator->set(spline, frame);
    return true;
}

void fitSpline(vn::Reference<vnNK::nkCompactSpline>& out, const vn::vector<vnLinear::Point2>& points) {
    // The kernel's tables are built once, on first use (main thread only).
    nk_init();
    vn::vector<vnLinear::Point> lifted;
    for (const vnLinear::Point2& p : points) lifted.push_back(vnLinear::Point(p.x, p.y, 0));
    // Form 2 is closed, 0 open. (0,0), (1,0), (0,0) closes; two equal points stay open, having too
    // few for a loop.
    const int form = points.size() >= 3 && samePoint(points[0], points[points.size() - 1]) ? 2 : 0;
    vn::Reference<vnNK::nkCompactSpline> spline(new vnNK::nkCompactSpline);
    // An empty spline counts as a failure, so callers need only test for null.
    if (!splineThroughPoints(3, 3, form, lifted, *spline) || spline->empty()) spline = nullptr;
    out = spline;
}

double splineLength(const vn::vector<vnLinear::Point2>& points, double tolerance) {
    if (points.size() < 2) return -1;
    vn::Reference<vnNK::nkCompactSpline> spline;
    fitSpline(spline, points);
    if (!spline) return -1;
    const vnNK::NKSharedHandle<nk_spline> kernel(spline->makeSpline());
    if (!kernel) return -1;
    int failures = 0;
    return nk_arc_length(kernel.get(), tolerance, &failures);
}

void revolveProfile(vn::Reference<vnGeom::CompactMesh>& out, const vn::vector<float>& coordinates,
                    int steps) {
    out = nullptr;
    // Integer division drops an unpaired value: 7 numbers give 3 points.
    const int count = coordinates.size() / 2;
    if (steps < 3 || count < 2) return;
    vn::vector<vnLinear::Point2> points;
    vn::vector<double> parameters;
    for (int i = 0; i < count; ++i) {
        points.push_back(vnLinear::Point2(coordinates[2 * i], coordinates[2 * i + 1]));
        // Each point's parameter is its index, so the values rise evenly whatever the spacing.
        parameters.push_back(double(i));
    }
    const vnGeom::Polyline2d profile(points, parameters);
    vnGeom::revolvePolyline(out, profile, steps);
}

}  // namespace akDMA
