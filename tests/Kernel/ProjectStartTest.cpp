#include "KernelTestSupport.h"
#include "SplineSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_project_start.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace project_start_test {
namespace {

struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// A cubic arch over [0, 3].
nk_spline* arch() {
    return kt::make_spline(2, 3, {0, 0, 0, 1, 2, 3, 3, 3}, {{0, 0}, {1, 2}, {2, 3}, {3, 3}, {4, 2}, {5, 0}});
}

TEST(ProjectStart, LocalFromAStart) {
    nk_init();
    Owned s(arch());
    // A point off the curve along the normal at t = 1.3: found from nearby,
    // from the foot itself, and in agreement with the global search.
    double C[2], D[2];
    nk_eval1_1(1.3, s.spline, C, D);
    double P[2] = {C[0] - 0.2 * D[1], C[1] + 0.2 * D[0]};
    for (double start : {1.3, 1.0, 1.9, 0.4}) {
        double t = start;
        ASSERT_EQ(nk_curve_project(s.spline, P, 20, &t), 0) << start;
        EXPECT_NEAR(t, 1.3, 1e-7) << start;
    }
    double t = 1.3;
    ASSERT_EQ(nk_curve_project(s.spline, P, 1, &t), 0);  // the start is the foot already
    EXPECT_NEAR(t, 1.3, 1e-7);
    t = 2.5;
    ASSERT_EQ(nk_curve_project(s.spline, P, 0, &t), 0);  // global only
    EXPECT_NEAR(t, 1.3, 1e-7);

    // Beyond the start of the open spline: stops on the first knot.
    double before[2] = {-1, -1};
    t = 0.0;
    ASSERT_EQ(nk_curve_project(s.spline, before, 10, &t), 0);
    EXPECT_EQ(t, 0.0);
    double after[2] = {6, -1};
    t = 2.8;
    ASSERT_EQ(nk_curve_project(s.spline, after, 10, &t), 0);
    EXPECT_EQ(t, 3.0);
}

TEST(ProjectStart, ClosedSplineKeepsTheNearSideOfTheSeam) {
    nk_init();
    // A closed triangle whose long last edge leads back to the seam at (0, 0);
    // the point lies just beyond the seam, so the distance falls all along it.
    Owned s(kt::make_spline(2, 1, {0, 0.5, 1, 11}, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 0, 1));
    double near_seam[2] = {-0.001, 0};
    double t = 2.0;
    ASSERT_EQ(nk_curve_project(s.spline, near_seam, 40, &t), 0);
    EXPECT_EQ(t, 0.0);  // the walk ended at 11, more than 0.6 of the domain away
    // From a start near the end the end stays.
    t = 10.5;
    ASSERT_EQ(nk_curve_project(s.spline, near_seam, 40, &t), 0);
    EXPECT_EQ(t, 11.0);
}

TEST(ProjectStart, FailuresAndCurves) {
    nk_init();
    double P[5] = {1, 1, 1, 1, 1};
    double t = 0.3;
    EXPECT_EQ(nk_curve_project(nullptr, P, 5, &t), -1);
    // Five coordinates: the global search has no answer; the local one has.
    Owned wide(kt::make_spline(5, 1, {0, 1}, {{0, 0, 0, 0, 0}, {2, 2, 2, 2, 2}}));
    EXPECT_EQ(nk_curve_project(wide.spline, P, 0, &t), -5);
    t = 0.3;
    ASSERT_EQ(nk_curve_project(wide.spline, P, 5, &t), 0);
    EXPECT_NEAR(t, 0.5, 1e-9);

    // A curve of two splines: the foot in the second from a start in the first.
    nk_curve* c = nk_curve_new(2);
    nk_spline* a = kt::make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}});
    nk_spline* b = kt::make_spline(2, 1, {1, 2}, {{1, 0}, {1, 1}});
    a->next = a->prev = b;
    b->next = b->prev = a;
    c->bs0 = c->bs = a;
    nk_curve_count(c);
    double Q[2] = {1.5, 0.75};
    t = 0.5;
    ASSERT_EQ(nk_curve_project(c, Q, 20, &t), 0);
    EXPECT_NEAR(t, 1.75, 1e-9);
    t = 0.5;
    ASSERT_EQ(nk_curve_project(c, Q, 0, &t), 0);
    EXPECT_NEAR(t, 1.75, 1e-12);
    nk_curve_free(&c);
}

TEST(ProjectStart, SurfaceFromAStartAndPoles) {
    nk_init();
    // A bilinear cone: the side u = 0 collapsed to the apex (0, 0, 1).
    nk_surface* s =
        kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {{{0, 0, 1}, {1, 0, 0}}, {{0, 0, 1}, {0, 1, 0}}});
    ASSERT_NE(s, nullptr);
    s->poleu = 1;
    nk_srf_project_request request{nk_srf_project_local_cb, nk_srf_project_global_cb, s};
    double X[3];
    nk_eval2_0(0.5, 0.25, s, X);
    double uv[2] = {0.4, 0.4};
    EXPECT_EQ(nk_srf_project_start(&request, X, 10, uv), 0);
    EXPECT_NEAR(uv[0], 0.5, 1e-7);
    EXPECT_NEAR(uv[1], 0.25, 1e-7);
    uv[0] = uv[1] = 0.9;
    EXPECT_EQ(nk_srf_project_start(&request, X, 0, uv), 0);
    EXPECT_NEAR(uv[0], 0.5, 1e-7);
    // Above the apex: a result on the collapsed side.
    double above[3] = {-0.1, -0.1, 1.2};
    uv[0] = 0.2, uv[1] = 0.5;
    EXPECT_EQ(nk_srf_project_start(&request, above, 10, uv), 1);
    EXPECT_EQ(uv[0], 0.0);
    nk_srf_project_request broken{nullptr, nullptr, s};
    EXPECT_EQ(nk_srf_project_start(&broken, X, 10, uv), -1);
    EXPECT_EQ(nk_srf_project_start(nullptr, X, 10, uv), -1);
    nk_srf_free(&s);
}

}  // namespace
}  // namespace project_start_test
