// Foot points on surfaces: Newton from a start pair, the plane frame solve
// and the global projection over the patches.

#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace surface_projection_test {
namespace {

using Net = std::vector<std::vector<std::vector<double>>>;

nk_surface* flat_patch() {
    return kt::make_surface(3, 1, 1, {0, 2}, {0, 1}, {{{0, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {2, 1, 0}}});
}

// Bicubic over [0, 4] x [0, 3] with interior knots, smooth random heights.
nk_surface* bicubic(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.4, 0.4);
    Net P(6, std::vector<std::vector<double>>(7));
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 7; ++i) P[j][i] = {i + 0.2 * d(rng), j + 0.2 * d(rng), d(rng)};
    return kt::make_surface(3, 3, 3, {0, 0, 0, 1, 2, 3, 4, 4, 4}, {0, 0, 0, 1, 2, 3, 3, 3}, P);
}

double dist(nk_surface* s, const double* uv, const double* p) {
    double S[3];
    nk_srf_eval_point(uv[0], uv[1], s, S);
    return std::sqrt(nk_vec_dist2(S, p, 3));
}

TEST(SurfaceNewton, ProjectNewtonCases) {
    nk_surface* flat = flat_patch();
    nk_surface* curved = bicubic(90);
    struct Case {
        const char* name;
        nk_surface* s;
        double point[3];
        double start[2];
        int result;
        double uv[2];
    } cases[] = {
        {"on the plane", flat, {0.5, 0.3, 0}, {1, 0.5}, 0, {0.5, 0.3}},
        {"above the plane", flat, {1.5, 0.25, 2}, {0.2, 0.9}, 0, {1.5, 0.25}},
        // The foot lies beyond u = 2: Newton stops on the boundary.
        {"outside", flat, {3, 0.5, 1}, {1, 0.5}, 1, {2, 0.5}},
    };
    for (const Case& c : cases) {
        double uv[2], S[3], n[3], residual = -1;
        EXPECT_EQ(nk_srf_project_newton(c.s, c.point, c.start, nullptr, nullptr, uv, S, n, &residual),
                  c.result)
            << c.name;
        EXPECT_NEAR(uv[0], c.uv[0], 1e-12) << c.name;
        EXPECT_NEAR(uv[1], c.uv[1], 1e-12) << c.name;
        if (c.result == 0) {
            EXPECT_LT(residual, 1e-9) << c.name;
        }
    }
    // A start two spans away ends within the ten steps or reports -1.
    const double truth[2] = {3.3, 2.6};
    double p[3], uv[2], S[3], n[3], residual;
    nk_srf_eval_point(truth[0], truth[1], curved, p);
    const double start[2] = {1.2, 0.4};
    const int r = nk_srf_project_newton(curved, p, start, nullptr, nullptr, uv, S, n, &residual);
    EXPECT_TRUE(r == -1 || r == 0 || r == 1) << r;
    if (r == 0) {
        EXPECT_LT(dist(curved, uv, p), 1e-6);
    }
    // A point of the surface: the tangent refinement converges at once.
    double at[2] = {truth[0], truth[1]};
    EXPECT_EQ(nk_srf_refine_tangent(p, at, curved), 1);
    EXPECT_NEAR(at[0], truth[0], 1e-12);
    EXPECT_NEAR(at[1], truth[1], 1e-12);
    // From nearby it converges onto the surface point.
    double near[2] = {truth[0] + 0.05, truth[1] - 0.05};
    EXPECT_EQ(nk_srf_refine_tangent(p, near, curved), 1);
    EXPECT_LT(dist(curved, near, p), 1e-7);
    nk_srf_free(&flat);
    nk_srf_free(&curved);
}

// A cone-like surface pinched at v = 0: a quadratic arc at v = 1, the apex at
// the origin. A point on the axis beyond the apex projects to the apex, where
// Su vanishes and only the v step is left.
TEST(SurfaceNewton, ApexFallsBackToOneDirection) {
    nk_surface* s = kt::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1},
                                     {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}}});
    ASSERT_NE(s, nullptr);
    s->polev = 1;
    const double p[3] = {-0.1, -0.1, -1}, start[2] = {0.5, 0.5};
    double uv[2], S[3], n[3], residual;
    nk_srf_project_newton(s, p, start, nullptr, nullptr, uv, S, n, &residual);
    EXPECT_NEAR(uv[1], 0.0, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(S[k], 0.0, 1e-12);
    nk_srf_free(&s);
}

int g_errors = 0, g_last_routine = 0;
int record_error(int routine, int, int, int, int* status) {
    ++g_errors;
    g_last_routine = routine;
    if (status) *status = 1;
    return 0;
}

TEST(SurfaceNewton, PlaneFrameSolve) {
    nk_surface* s =
        kt::make_surface(3, 1, 1, {1, 3}, {0, 2}, {{{1, 2, 0}, {3, 2, 0}}, {{2, 4, 0}, {4, 4, 0}}});
    double uv[2] = {9, 9}, point[3], su[3], sv[3], n[3];
    nk_srf_request frame{s, uv, point, su, sv, n, nullptr, nullptr, nullptr};
    ASSERT_EQ(nk_srf_corner_frame(&frame), 1);
    // X = origin + 0.5 Su + 0.25 Sv in parameter units.
    for (int k = 0; k < 3; ++k) point[k] = s->node0->Pw[k] + 0.5 * su[k] + 0.25 * sv[k];
    int status = 0;
    nk_plane_frame_param(&frame, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(uv[0], 1.5, 1e-12);
    EXPECT_NEAR(uv[1], 0.25, 1e-12);
    // A singular frame reports through the error hook and keeps the pair.
    nk_error_fn old = nk_error_hook;
    nk_error_hook = record_error;
    g_errors = 0;
    for (int k = 0; k < 3; ++k) sv[k] = 2 * su[k];
    uv[0] = 7, uv[1] = 8;
    nk_plane_frame_param(&frame, &status);
    nk_error_hook = old;
    EXPECT_EQ(g_errors, 1);
    EXPECT_EQ(g_last_routine, 6095);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(uv[0], 7);
    EXPECT_EQ(uv[1], 8);
    nk_srf_free(&s);
}

TEST(SurfaceProjection, PointsOfTheSurfaceComeBack) {
    kt::HeapScope scope;
    nk_surface* s = bicubic(7);
    // Inside patches, on knot lines between them, at a domain corner.
    const double pairs[][2] = {{0.3, 0.4}, {2.0, 1.5}, {3.7, 1.0}, {1.0, 2.0}, {4.0, 3.0}, {0.0, 2.2}};
    for (const auto& t : pairs) {
        double p[3], uv[2] = {-5, -5};
        int status = -1;
        nk_srf_eval_point(t[0], t[1], s, p);
        ASSERT_EQ(nk_srf_project(s, p, uv, &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(uv[0], t[0], 1e-6) << t[0] << " " << t[1];
        EXPECT_NEAR(uv[1], t[1], 1e-6) << t[0] << " " << t[1];
    }
    nk_srf_free(&s);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(SurfaceProjection, CornerSnapBoundAndSeam) {
    nk_surface* s = bicubic(8);
    // Far beyond the (u0, v0) corner: exactly the corner parameters.
    double corner[3], su[3], sv[3];
    nk_srf_eval_d1(0, 0, s, corner, su, sv);
    double p[3];
    for (int k = 0; k < 3; ++k)
        p[k] = corner[k] - 2 * su[k] / nk_vec_len(su, 3) - 2 * sv[k] / nk_vec_len(sv, 3);
    double uv[2];
    int status;
    ASSERT_EQ(nk_srf_project(s, p, uv, &status), 1);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 0.0);
    // A bound below every patch's box distance: nothing found, uv untouched.
    const double far[3] = {100, 100, 100};
    double kept[2] = {1.25, 2.5}, best = 1.0;
    EXPECT_EQ(nk_srf_patch_search(s, nk_bezier_patch_project, nullptr, far, kept, &best, &status), 0);
    EXPECT_EQ(kept[0], 1.25);
    EXPECT_EQ(kept[1], 2.5);
    EXPECT_EQ(best, 1.0);
    nk_srf_free(&s);

    // A periodic circle direction: points just before the seam stay in it.
    const double w = std::sqrt(0.5);
    const double xy[9][3] = {{1, 0, 1},   {1, 1, w},  {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                             {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    Net P(2);
    for (int j = 0; j < 2; ++j)
        for (const auto& c : xy) P[j].push_back({c[0], c[1], double(j), c[2]});
    nk_surface* cyl = kt::make_surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, P, 1);
    ASSERT_NE(cyl, nullptr);
    cyl->formu = 2;
    for (double a : {-1e-3, -1e-9, 1e-9}) {
        const double q[3] = {1.5 * std::cos(a), 1.5 * std::sin(a), 0.5};
        ASSERT_EQ(nk_srf_project(cyl, q, uv, &status), 1);
        EXPECT_GE(uv[0], 0.0);
        EXPECT_LE(uv[0], 1.0);
        EXPECT_NEAR(dist(cyl, uv, q), 0.5, 1e-7) << a;
    }
    nk_srf_free(&cyl);
}

// Oracle: a dense grid plus a local Newton step never beats the projection.
TEST(SurfaceProjection, NoGridPointBeatsTheAnswer) {
    for (unsigned seed : {11u, 12u}) {
        nk_surface* s = bicubic(seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> x(-0.5, 4.5), y(-0.5, 3.5), z(-1.0, 1.0);
        for (int k = 0; k < 2; ++k) {
            const double p[3] = {x(rng), y(rng), z(rng)};
            double uv[2];
            int status;
            ASSERT_EQ(nk_srf_project(s, p, uv, &status), 1);
            const double answer = dist(s, uv, p);
            double best = std::numeric_limits<double>::max(), at[2] = {0, 0};
            constexpr int n = 200;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const double g[2] = {4.0 * i / (n - 1), 3.0 * j / (n - 1)};
                    const double d = dist(s, g, p);
                    if (d < best) best = d, at[0] = g[0], at[1] = g[1];
                }
            double local[2], S[3], nrm[3], residual;
            nk_srf_project_newton(s, p, at, nullptr, nullptr, local, S, nrm, &residual);
            best = std::min(best, dist(s, local, p));
            EXPECT_GE(best, answer - 1e-10) << seed << " " << k;
        }
        nk_srf_free(&s);
    }
}

}  // namespace
}  // namespace surface_projection_test
