/*
 * Checks the settings that limit how finely a curve is sampled, then the sampling itself, on
 * fitted compact splines and on a hand-written curve. TessellationProperties holds the limits;
 * tessellateSpline and tessellateCurve apply them and fill four vectors, points with parameters
 * and breakpoints with multiplicities. The setters depend on order: setMaxLength also adjusts the
 * minimum length and refreshes the cosine used for the angle test, so the tests that set several
 * limits call it last.
 */
#include "SplineSupport.h"

#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKSplineThroughPoints.h"
#include "Kernel/vnTessSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace spline_sampling_test {
namespace {

using vnLinear::Point;
using vnTess::TessellationProperties;

TEST(TessellationSettings, EdgeCases) {
    // Fresh settings have the length, deviation and angle limits switched off, while bisection is
    // already limited: ten are allowed and an eleventh is too many.
    TessellationProperties d(1);
    Point a{0, 0, 0}, b{1, 0, 0}, m{0.5, 0.2, 0};
    double largest = 0.0, smallest = 1.0;
    vnLinear::UnitVector x(1, 0, 0), y(0, 1, 0), minus_x(-1, 0, 0), none;
    EXPECT_FALSE(d.exceedsMaxLength(a, b));
    EXPECT_FALSE(d.exceedsChordDeviation(a, m, b, 1.0, largest));
    EXPECT_FALSE(d.exceedsMaxAngle(x, y, smallest));
    EXPECT_TRUE(d.isAtLeastMinLength(a, a));
    EXPECT_TRUE(d.exceedsMaxBisections(11));
    EXPECT_FALSE(d.exceedsMaxBisections(10));

    struct Case {
        // The minimum is set first because setting the maximum is what lowers it: 1.0 with a
        // maximum of 2.0 becomes 2.0 / 4 = 0.5, squared 0.25. Lengths of 0 and -1 both leave -1 as
        // the squared maximum, so that field alone cannot tell a zero limit from a disabled one.
        double min_before, max_length;
        double min_after, min_squared, max_squared;
    };
    const Case cases[] = {
        {1.0, 2.0, 0.5, 0.25, 4.0},   // the smallest chord at most a quarter of the largest
        {0.3, 2.0, 0.3, 0.09, 4.0},   // already small enough
        {1.0, -1.0, 1.0, 1.0, -1.0},  // a negative length switches the limit off
        {-1.0, 0.0, -1.0, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        TessellationProperties s(1);
        s.setMinLength(c.min_before);
        s.setMaxLength(c.max_length);
        EXPECT_EQ(s.minEdgeLength, c.min_after) << c.max_length;
        EXPECT_EQ(s.minEdgeLengthSquared, c.min_squared) << c.max_length;
        EXPECT_EQ(s.maxEdgeLengthSquared, c.max_squared) << c.max_length;
    }
    // Length 0 is on, and every chord, even an empty one, is too long.
    TessellationProperties zero(1);
    zero.setMaxLength(0);
    EXPECT_TRUE(zero.exceedsMaxLength(a, a));
    // Exactly at a limit is within it.
    TessellationProperties s(1);
    s.setMinLength(0.25);
    s.setMaxChordDeviation(0.2);
    s.setMaxAngle(90);
    // A quarter of 1.0 is exactly the minimum set above, so 0.25 stays as it was.
    s.setMaxLength(1.0);
    EXPECT_FALSE(s.exceedsMaxLength(a, b));
    EXPECT_TRUE(s.isAtLeastMinLength(a, Point{0.25, 0, 0}));
    EXPECT_FALSE(s.isAtLeastMinLength(a, Point{0.2, 0, 0}));
    largest = 0.0;
    // The point m lies 0.2 above the middle of the chord, just at the limit, and largest receives
    // that deviation. The same point fails below with 0.5 in place of 1.0, so a smaller fourth
    // argument makes the test stricter.
    EXPECT_FALSE(s.exceedsChordDeviation(a, m, b, 1.0, largest));
    EXPECT_DOUBLE_EQ(largest, 0.2);
    EXPECT_TRUE(s.exceedsChordDeviation(a, m, b, 0.5, largest));
    // Equal ends measure from a.
    largest = 0.0;
    EXPECT_TRUE(s.exceedsChordDeviation(a, Point{0, 0.3, 0}, a, 1.0, largest));
    EXPECT_DOUBLE_EQ(largest, 0.3);
    // Opposite tangents are no turn; an invalid tangent is never tested.
    smallest = 1.0;
    EXPECT_FALSE(s.exceedsMaxAngle(x, minus_x, smallest));
    EXPECT_FALSE(s.exceedsMaxAngle(x, none, smallest));
    // The cosine follows the angle only through setMaxLength.
    s.setMaxAngle(10);
    // The turn is 45 degrees, with cosine about 0.707. It still passes against the old limit of 90
    // degrees, cosine 0, although 10 has already been set.
    EXPECT_FALSE(s.exceedsMaxAngle(x, vnLinear::UnitVector(1, 1, 0), smallest));
    // The length is unchanged; the call only brings the cosine up to date, to about 0.985 for 10
    // degrees, so the same turn now fails.
    s.setMaxLength(1.0);
    EXPECT_TRUE(s.exceedsMaxAngle(x, vnLinear::UnitVector(1, 1, 0), smallest));
    EXPECT_NEAR(smallest, std::sqrt(0.5), 1e-15);
}

vn::vector<Point> to_points(const std::vector<Point>& in) {
    vn::vector<Point> out;
    for (const Point& p : in) out.push_back(p);
    return out;
}

// One sampling result: points and parameters share their indices, as do breakpoints and
// multiplicities.
struct Sampled {
    vn::vector<Point> points;
    vn::vector<double> parameters, breakpoints;
    vn::vector<int> multiplicities;
};

Sampled sample(vnNK::nkCompactSpline& c, const TessellationProperties& s) {
    Sampled out;
    // The expectation is not fatal, so the result is returned even after a failure and callers
    // check its size before indexing.
    EXPECT_TRUE(
        vnTess::tessellateSpline(&c, s, out.points, out.parameters, out.breakpoints, out.multiplicities));
    return out;
}

TEST(SplineSampling, NoLimitsGiveTheEnds) {
    vnNK::nkCompactSpline c;
    ASSERT_TRUE(splineThroughPoints(3, 3, 0, to_points({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}), c));
    TessellationProperties defaults(1);
    TessellationProperties long_limit(1);
    // No chord of this short path comes near 100, so this limit has to behave like none at all.
    long_limit.setMaxLength(100);
    for (const auto* s : {&defaults, &long_limit}) {
        Sampled out = sample(c, *s);
        ASSERT_EQ(out.parameters.size(), 2);
        EXPECT_EQ(out.parameters[0], 0.0);
        EXPECT_EQ(out.parameters[1], 2.0);
        // The knot at 1 is reported as a breakpoint although no point was sampled there:
        // breakpoints describe the curve, not the samples.
        EXPECT_EQ(std::vector<double>(out.breakpoints.begin(), out.breakpoints.end()),
                  (std::vector<double>{0, 1, 2}));
        EXPECT_EQ(std::vector<int>(out.multiplicities.begin(), out.multiplicities.end()),
                  (std::vector<int>{1, 1, 1}));
    }
}

TEST(SplineSampling, ChordsWithinTheLimitOnOpenAndClosedPaths) {
    vnNK::nkCompactSpline open, closed;
    ASSERT_TRUE(splineThroughPoints(
        3, 3, 0, to_points({{0, 0, 0}, {3, 2, 0}, {6, 0, 0}, {9, -2, 0}, {12, 0, 0}, {14, 3, 0}}), open));
    // The path is closed by repeating its first point at the end.
    ASSERT_TRUE(splineThroughPoints(
        3, 3, 2, to_points({{0, 0, 0}, {4, 0, 0}, {5, 3, 0}, {1, 4, 0}, {0, 0, 0}}), closed));
    for (auto* c : {&open, &closed}) {
        std::size_t previous_count = 0;
        // The limits must go from coarse to fine, because each round is required to give more
        // points than the one before.
        for (double limit : {4.0, 1.0, 0.25, 0.05}) {
            SCOPED_TRACE(limit);
            TessellationProperties s(1);
            s.setMaxLength(limit);
            Sampled out = sample(*c, s);
            double t0, t1;
            c->getDomain(t0, t1);
            ASSERT_GE(out.parameters.size(), 2);
            EXPECT_EQ(out.parameters[0], t0);
            EXPECT_EQ(out.parameters[out.parameters.size() - 1], t1);
            for (int i = 0; i < out.points.size(); ++i) {
                if (i > 0) {
                    EXPECT_LT(out.parameters[i - 1], out.parameters[i]);
                    EXPECT_LE(vnLinear::distance(out.points[i - 1], out.points[i]), limit);
                }
                double p[3];
                double* rows[1] = {p};
                // The last argument pair aside, the side matters only at breakpoints: the final
                // point is evaluated with side 0 since nothing follows the end of the domain, the
                // others with side 1.
                c->evaluate(out.parameters[i], i + 1 == out.points.size() ? 0 : 1, rows, 0);
                EXPECT_NEAR(out.points[i].x, p[0], 1e-12);
                EXPECT_NEAR(out.points[i].y, p[1], 1e-12);
                EXPECT_NEAR(out.points[i].z, p[2], 1e-12);
            }
            EXPECT_GT(static_cast<std::size_t>(out.points.size()), previous_count);
            previous_count = static_cast<std::size_t>(out.points.size());
        }
    }
}

TEST(SplineSampling, ZeroLengthLimitStopsAtTheDepthLimit) {
    vnNK::nkCompactSpline c;
    ASSERT_TRUE(splineThroughPoints(3, 3, 0, to_points({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}), c));
    TessellationProperties s(1);
    s.setMaxLength(0);
    Sampled out = sample(c, s);
    // Two knot intervals; at most eleven bisections inside each below depth 14.
    EXPECT_GT(out.points.size(), 2);
    // Eleven halvings cut an interval into 2^11 = 2048 chords, so two intervals give at most 4096
    // chords and 4097 points.
    EXPECT_LE(out.points.size(), 2 * (1 << 11) + 1);
    // Strictly rising parameters also show that the knot shared by the two intervals is not
    // sampled twice.
    for (int i = 1; i < out.parameters.size(); ++i) EXPECT_LT(out.parameters[i - 1], out.parameters[i]);
}

// A curve that records where two-sided tangents are asked for.
class Recording : public vnTess::splineWrapper {
public:
    int degree() const override { return 2; }
    int form() const override { return 0; }
    void domain(double& t0, double& t1) const override { t0 = 0, t1 = 2; }
    // A tent of two straight lines: up to (1, 1), then down to (2, 0). The tangent jumps by 90
    // degrees at t = 1 and is constant elsewhere.
    void evaluate(double t, Point& p) override { p = {t, t < 1 ? t : 2 - t, 0}; }
    void evaluateWithDerivative(double t, int side, Point& p, vnLinear::Vector& d) override {
        evaluate(t, p);
        // The side decides only at the corner itself, where 0 selects the rising line's tangent
        // and any other value the falling one's.
        bool left = t < 1 || (t == 1 && side == 0);
        d = vnLinear::Vector(1, left ? 1 : -1, 0);
        if (side == 0) left_sides.push_back(t);
    }
    void distinctKnots(vn::vector<double>& values, vn::vector<int>& mults) const override {
        values.clear();
        mults.clear();
        for (double v : {0.0, 1.0, 2.0}) values.push_back(v);
        // End knots have multiplicity 3, the degree plus one; the middle one varies to switch
        // between a corner and an ordinary knot.
        for (int m : {3, corner_multiplicity, 3}) mults.push_back(m);
    }
    bool needsSubdivision(const TessellationProperties&, double, double, double) const override {
        // The curve asks for no subdivision of its own, which leaves the decision to the settings.
        return false;
    }
    std::vector<double> left_sides;
    int corner_multiplicity = 2;
};

TEST(SplineSampling, CornersGetTwoSidedTangents) {
    // Only a breakpoint of multiplicity >= degree is evaluated from both sides.
    for (int corner : {2, 1}) {
        Recording curve;
        curve.corner_multiplicity = corner;
        TessellationProperties s(1);
        s.setMaxAngle(10);
        // The long limit never splits a chord here, but the call is needed after setMaxAngle for
        // the 10 degrees to take effect.
        s.setMaxLength(100);
        vn::vector<Point> points;
        vn::vector<double> parameters, breakpoints;
        vn::vector<int> mults;
        ASSERT_TRUE(vnTess::tessellateCurve(curve, s, points, parameters, breakpoints, mults));
        // With multiplicity 2, equal to the degree, exactly one left-sided tangent is asked for,
        // at t = 1. With multiplicity 1 there is none, not even at the end of the domain.
        EXPECT_EQ(curve.left_sides, corner == 2 ? std::vector<double>{1.0} : std::vector<double>{}) << corner;
    }
}

TEST(SplineSampling, AnEmptyCompactSplineGivesNothing) {
    vnNK::nkCompactSpline empty;
    // One point is too few to fit, so the spline stays empty.
    EXPECT_FALSE(splineThroughPoints(3, 3, 0, to_points({{1, 1, 1}}), empty));
    TessellationProperties s(1);
    s.setMaxLength(1);
    Sampled out;
    // Each output starts with a stale entry, so the checks below prove that a failed call clears
    // them all.
    out.points.push_back({});
    out.parameters.push_back(1);
    out.breakpoints.push_back(1);
    out.multiplicities.push_back(1);
    EXPECT_FALSE(
        vnTess::tessellateSpline(&empty, s, out.points, out.parameters, out.breakpoints, out.multiplicities));
    EXPECT_TRUE(out.points.empty() && out.parameters.empty() && out.breakpoints.empty() &&
                out.multiplicities.empty());
    EXPECT_FALSE(vnTess::tessellateSpline(nullptr, s, out.points, out.parameters, out.breakpoints,
                                          out.multiplicities));
}

}  // namespace
}  // namespace spline_sampling_test
