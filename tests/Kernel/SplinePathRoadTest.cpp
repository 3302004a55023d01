// The spline slicing path as the fabrication pipeline runs it: an S-path
// fitted across a torus, measured with nk_arc_length, sampled by a path
// tessellator over tessellateSpline and cut by the slicer in the spline mode.

#include "Kernel/nk_length.h"
#include "Kernel/nk_spline.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKShared.h"
#include "Kernel/vnNKSplineThroughPoints.h"
#include "Kernel/vnTessSpline.h"

#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "support/corvel_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using v3 = corvel::vec_t<3, double>;
using v2 = corvel::vec_t<2, double>;

// Samples a fitted compact spline with a largest chord of the step and draws
// it in the plane of the frame's first two columns.
class FittedPath : public corvel::slicer::path_tessellator_t {
public:
    FittedPath(vnNK::nkCompactSpline& spline, const corvel::mat_t<3>& frame)
        : mSpline(spline), mFrame(frame) {}
    bool valid() const override { return !mSpline.empty(); }
    void tessellate(double step, std::vector<v3>& points) override {
        vnTess::TessellationProperties settings(1);
        settings.setCheckFlag(true);
        settings.setMaxLength(step);
        vn::vector<double> breakpoints;
        vn::vector<int> multiplicities;
        tessellated =
            vnTess::tessellateSpline(&mSpline, settings, sampled, parameters, breakpoints, multiplicities);
        points.clear();
        for (const vnLinear::Point& p : sampled)
            points.push_back(mFrame.column(0) * p.x + mFrame.column(1) * p.y);
    }
    bool tessellated = false;
    vn::vector<vnLinear::Point> sampled;
    vn::vector<double> parameters;

private:
    vnNK::nkCompactSpline& mSpline;
    const corvel::mat_t<3>& mFrame;
};

TEST(SplinePathRoad, SlicesAlongAFittedPathAcrossATorus) {
    vn::vector<vnLinear::Point> pts;
    for (v2 p : {v2(-17, -4), v2(-9, 3), v2(0, -2), v2(9, 3), v2(17, -4)}) pts.push_back({p[0], p[1], 0.0});
    vn::Reference<vnNK::nkCompactSpline> spline(new vnNK::nkCompactSpline);
    ASSERT_TRUE(splineThroughPoints(3, 3, 0, pts, *spline));

    vnNK::NKSharedHandle<nk_spline> kernel(spline->makeSpline());
    int failures = 0;
    const double length = nk_arc_length(kernel.get(), 0.001, &failures);
    ASSERT_EQ(failures, 0);
    const double d = 2.5;
    std::vector<double> positions;
    for (double s = d; s < length; s += d) positions.push_back(s);

    auto tree = std::make_unique<corvel::abb_tree_t<3, 2>>(shapes::triangles(shapes::torus(10, 3, 48, 24)));
    corvel::prop_manager props;
    corvel::slicer::register_props(props);
    props.set<bool>("is_waffle", true);
    props.set<std::vector<double>>("depths1", {0});
    props.set<std::vector<double>>("depths2", positions);
    const corvel::mat_t<3> frame = corvel::mat_t<3>::identity();
    FittedPath path(*spline, frame);
    testing::internal::CaptureStdout();
    const corvel::slice_list_t slices =
        corvel::slicer::make_slices_with_tessellator(*tree, props, frame, path);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(path.tessellated);

    // Every sampled point lies on the fitted spline.
    ASSERT_GT(path.sampled.size(), 4);
    for (int i = 0; i < path.sampled.size(); ++i) {
        double p[3];
        double* rows[1] = {p};
        spline->evaluate(path.parameters[i], i + 1 == path.sampled.size() ? 0 : 1, rows, 0);
        EXPECT_NEAR(path.sampled[i].x, p[0], 1e-9);
        EXPECT_NEAR(path.sampled[i].y, p[1], 1e-9);
    }

    // The planes across the path at the positions, along the sampled polyline:
    // one meets the torus (axis z, radii 10 and 3) when it passes within 13
    // of the axis.
    std::vector<double> meeting;
    double arc = 0;
    std::size_t next = 0;
    for (int i = 1; i < path.sampled.size() && next < positions.size(); ++i) {
        const vnLinear::Point& a = path.sampled[i - 1];
        const vnLinear::Point& b = path.sampled[i];
        double len = vnLinear::distance(a, b);
        while (next < positions.size() && positions[next] <= arc + len) {
            double f = (positions[next] - arc) / len;
            double px = a.x + f * (b.x - a.x), py = a.y + f * (b.y - a.y);
            double offset = ((b.x - a.x) * px + (b.y - a.y) * py) / len;
            if (std::fabs(offset) < 13 - 0.05) meeting.push_back(positions[next]);
            ++next;
        }
        arc += len;
    }
    std::vector<double> spline_family;
    for (const auto& s : slices)
        if (s->label == "Y") spline_family.push_back(s->position);
    ASSERT_FALSE(meeting.empty());
    ASSERT_EQ(spline_family.size(), meeting.size());
    for (std::size_t i = 0; i < meeting.size(); ++i) EXPECT_NEAR(spline_family[i], meeting[i], 1e-9);

    // A failed fit leaves an empty spline: nothing to sample.
    vn::Reference<vnNK::nkCompactSpline> empty(new vnNK::nkCompactSpline);
    vn::vector<vnLinear::Point> one;
    one.push_back({1, 2, 0});
    EXPECT_FALSE(splineThroughPoints(3, 3, 0, one, *empty));
    FittedPath nothing(*empty, frame);
    EXPECT_FALSE(nothing.valid());
    std::vector<v3> points = {v3(1, 1, 1)};
    nothing.tessellate(0.1, points);
    EXPECT_FALSE(nothing.tessellated);
    EXPECT_TRUE(points.empty());
}

}  // namespace
