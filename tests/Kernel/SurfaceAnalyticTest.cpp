// Analytic records of planes, cylinders, cones, spheres, tori and surfaces
// of revolution recovered from exact nets, and their cache.

#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_analytic.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace surface_analytic_test {
namespace {

using Net = std::vector<std::vector<std::vector<double>>>;
const double kW = std::sqrt(0.5);

struct Arc {
    std::vector<double> knots;
    std::vector<std::vector<double>> p;  // (x, y, weight)
};
// A quarter circle (1, 0) -> (0, 1), or two quarters to (-1, 0) for the half.
const Arc kQuarter{{0, 0, 1, 1}, {{1, 0, 1}, {1, 1, kW}, {0, 1, 1}}};
const Arc kHalf{{0, 0, 0.5, 0.5, 1, 1}, {{1, 0, 1}, {1, 1, kW}, {0, 1, 1}, {-1, 1, kW}, {-1, 0, 1}}};

// The tensor product of a circle arc in u about the z axis and a profile in
// v given as (r, z, weight): point (i, j) = (r_j x_i, r_j y_i, z_j).
nk_surface* revolve(const Arc& around, const std::vector<double>& vk,
                    const std::vector<std::vector<double>>& profile, int mv, int type) {
    Net P;
    for (const auto& q : profile) {
        std::vector<std::vector<double>> row;
        for (const auto& c : around.p) row.push_back({q[0] * c[0], q[0] * c[1], q[1], q[2] * c[2]});
        P.push_back(row);
    }
    nk_surface* s = kt::make_surface(3, 2, mv, around.knots, vk, P, 1);
    if (s) s->stype = type;
    return s;
}

// A quarter-turn cylinder of radius 2 whose u direction runs along the axis
// from z = 0 to z = 3; clockwise circles give an outward normal.
nk_surface* cylinder(bool outward, int type = NK_SRF_CYLINDER) {
    Net P;
    std::vector<std::vector<double>> arc = {{0, 2, 1}, {2, 2, kW}, {2, 0, 1}};
    if (!outward) std::swap(arc[0], arc[2]);
    for (const auto& c : arc) P.push_back({{c[0], c[1], 0, c[2]}, {c[0], c[1], 3, c[2]}});
    nk_surface* s = kt::make_surface(3, 1, 2, {0, 1}, {0, 0, 1, 1}, P, 1);
    if (s) s->stype = type;
    return s;
}

TEST(SurfaceAnalytic, CylinderAlongU) {
    for (bool outward : {true, false}) {
        nk_surface* s = cylinder(outward);
        nk_cylinder_rec r;
        ASSERT_EQ(nk_srf_cylinder_params(s, &r), 1);
        EXPECT_EQ(r.direction, 1);
        EXPECT_NEAR(r.radius, 2.0, 1e-12);
        EXPECT_NEAR(r.L, 3.0, 1e-12);
        EXPECT_EQ(r.orientation, outward ? 1 : -1);
        EXPECT_NEAR(nk_vec_len(r.O, 3), 0.0, 1e-12);
        EXPECT_NEAR(r.A[2], 1.0, 1e-12);
        EXPECT_EQ(r.count, 1);
        nk_srf_free(&s);
    }
}

TEST(SurfaceAnalytic, ConeEndsOrdered) {
    // Rows: radius 2 at z = 0 first, then radius 1 (or the apex) at z = 2.
    for (bool apex : {false, true}) {
        nk_surface* s = revolve(kQuarter, {0, 1}, {{2, 0, 1}, {apex ? 0.0 : 1.0, 2, 1}}, 1, NK_SRF_CONE);
        ASSERT_NE(s, nullptr);
        if (apex) s->polev = 2;
        nk_cone_rec r;
        ASSERT_EQ(nk_srf_cone_params(s, &r), 1) << apex;
        EXPECT_EQ(r.direction, 2);
        EXPECT_NEAR(r.r0, apex ? 0.0 : 1.0, 1e-12);
        EXPECT_NEAR(r.r1, 2.0, 1e-12);
        EXPECT_NEAR(r.O[2], 2.0, 1e-12);
        EXPECT_NEAR(r.O2[2], 0.0, 1e-12);
        EXPECT_NEAR(r.A[2], -1.0, 1e-12);
        EXPECT_NEAR(r.L, 2.0, 1e-12);
        EXPECT_NE(r.orientation, 0);
        nk_srf_free(&s);
    }
    // Equal radii: a cylinder typed as a cone fails and caches nothing.
    nk_surface* s = revolve(kQuarter, {0, 1}, {{1, 0, 1}, {1, 2, 1}}, 1, NK_SRF_CONE);
    EXPECT_EQ(nk_srf_analytic_cache(s), 0);
    EXPECT_EQ(s->attrs, nullptr);
    nk_srf_free(&s);
}

nk_surface* sphere() {
    nk_surface* s = revolve(kQuarter, kHalf.knots,
                            {{0, -1, 1}, {1, -1, kW}, {1, 0, 1}, {1, 1, kW}, {0, 1, 1}}, 2, NK_SRF_SPHERE);
    if (s) s->polev = 3;
    return s;
}

TEST(SurfaceAnalytic, SphereComputedOnce) {
    kt::HeapScope scope;
    nk_surface* s = sphere();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(nk_srf_analytic_cache(s), NK_SRF_SPHERE);
    const long after_first = scope.heap.allocations;
    int status = 9;
    auto* r = static_cast<nk_sphere_rec*>(nk_srf_analytic_data(s, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scope.heap.allocations, after_first);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->surface, s);
    EXPECT_EQ(r->direction, 1);
    EXPECT_NEAR(r->meridian, 1.0, 1e-12);
    EXPECT_NEAR(nk_vec_len(r->O, 3), 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(r->A[2]), 1.0, 1e-12);
    EXPECT_NE(r->orientation, 0);
    nk_srf_free(&s);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(SurfaceAnalytic, TorusReproducesTheSurface) {
    // Tube of radius 1 about the circle of radius 3, a quarter each way.
    nk_surface* s = revolve(kQuarter, kQuarter.knots, {{4, 0, 1}, {4, 1, kW}, {3, 1, 1}}, 2, NK_SRF_TORUS);
    nk_torus_rec r;
    ASSERT_EQ(nk_srf_torus_params(s, &r), 1);
    EXPECT_EQ(r.direction, 1);
    EXPECT_NEAR(r.major, 3.0, 1e-12);
    EXPECT_NEAR(r.minor, 1.0, 1e-12);
    for (int i = 0; i < 200; ++i) {
        const double u = (i % 20) / 19.0, v = (i / 20) / 9.0;
        double X[3], V[3], d[3];
        nk_srf_eval_point(u, v, s, X);
        nk_vec_sub(X, r.O, d, 3);
        const double h = nk_vec_dot(d, r.A, 3);
        for (int k = 0; k < 3; ++k) V[k] = d[k] - h * r.A[k];
        const double rho = nk_vec_len(V, 3);
        EXPECT_NEAR(std::hypot(rho - r.major, h), r.minor, 1e-10);
    }
    nk_srf_free(&s);
}

TEST(SurfaceAnalytic, RevolutionViewsAndProfile) {
    kt::HeapScope scope;
    nk_surface* s =
        revolve(kQuarter, {0, 0, 1, 1}, {{1, 0, 1}, {2, 1, 1}, {1.5, 2, 1}}, 2, NK_SRF_REVOLUTION);
    ASSERT_NE(s, nullptr);
    auto* r = static_cast<nk_revolution_rec*>(nk_srf_analytic_data(s, nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->direction, 1);
    EXPECT_NEAR(r->radius, 1.0, 1e-12);
    // The views point at the surface's own points and knots.
    EXPECT_EQ(r->row.spline.node0->Pw, s->node0->Pw);
    EXPECT_EQ(r->row.spline.node0->t, s->node0->u);
    EXPECT_EQ(r->col.spline.node0->next->Pw, s->node0->vnext->Pw);
    EXPECT_EQ(r->col.spline.noden->t, s->noden->v);
    for (int i = 0; i < 200; ++i) {
        const double u = (i % 20) / 19.0, v = (i / 20) / 9.0;
        double X[3], P[3];
        nk_srf_eval_point(u, v, s, X);
        nk_srf_eval_point(0, v, s, P);  // the profile
        auto axial = [&](const double* Y, double* rho) {
            double d[3];
            nk_vec_sub(Y, r->O, d, 3);
            const double h = nk_vec_dot(d, r->A, 3);
            for (int k = 0; k < 3; ++k) d[k] -= h * r->A[k];
            *rho = nk_vec_len(d, 3);
            return h;
        };
        double rx, rp;
        EXPECT_NEAR(axial(X, &rx), axial(P, &rp), 1e-10);
        EXPECT_NEAR(rx, rp, 1e-10);
    }
    nk_srf_free(&s);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(SurfaceAnalytic, PlaneRecords) {
    nk_surface* s =
        kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {{{1, 0, 0}, {3, 0, 0}}, {{1, 1, 0}, {3, 1, 0}}});
    nk_srf_classify_plane(s);
    ASSERT_EQ(s->stype, NK_SRF_PLANE);
    ASSERT_EQ(nk_srf_analytic_cache(s), NK_SRF_PLANE);
    auto* r = static_cast<nk_plane_rec*>(nk_srf_analytic_data(s, nullptr));
    EXPECT_EQ(r->parallelogram, 1);
    EXPECT_NEAR(r->ee, 4.0, 1e-12);
    EXPECT_NEAR(r->ff, 1.0, 1e-12);
    EXPECT_NEAR(r->D, -4.0, 1e-12);
    EXPECT_NEAR(std::fabs(r->n[2]), 1.0, 1e-12);
    nk_srf_free(&s);
    // Free-form and evaluator surfaces.
    nk_surface* f = kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, kt::grid_points(2, 2, 3));
    EXPECT_EQ(nk_srf_analytic_cache(f), 0);
    f->stype = NK_SRF_BEZIER;
    EXPECT_EQ(nk_srf_analytic_cache(f), NK_SRF_BEZIER);
    nk_srf_free(&f);
}

nk_surface* trapezoid() {
    nk_surface* s =
        kt::make_surface(3, 1, 1, {0, 2}, {1, 2}, {{{0, 0, 1}, {3, 0, 1}}, {{1, 1, 1}, {2, 1, 1}}});
    nk_srf_classify_plane(s);
    return s;
}

nk_surface* rectangle() {
    nk_surface* s =
        kt::make_surface(3, 1, 1, {2, 5}, {1, 4}, {{{1, 0, 0}, {3, 0, 0}}, {{1, 1, 0}, {3, 1, 0}}});
    nk_srf_classify_plane(s);
    return s;
}

// Oracle: seeded parameters map to points and back, for every analytic type.
TEST(SurfacePointParam, RoundTripEveryType) {
    struct Case {
        const char* name;
        nk_surface* s;
        int type;
    } cases[] = {
        {"plane", rectangle(), NK_SRF_PLANE},
        {"quad", trapezoid(), NK_SRF_PLNQUAD},
        {"cylinder", cylinder(true), NK_SRF_CYLINDER},
        {"cone", revolve(kQuarter, {0, 1}, {{2, 0, 1}, {1, 2, 1}}, 1, NK_SRF_CONE), NK_SRF_CONE},
        {"sphere", sphere(), NK_SRF_SPHERE},
        {"torus", revolve(kQuarter, kQuarter.knots, {{4, 0, 1}, {4, 1, kW}, {3, 1, 1}}, 2, NK_SRF_TORUS),
         NK_SRF_TORUS},
        {"revolution",
         revolve(kQuarter, {0, 0, 1, 1}, {{1, 0, 1}, {2, 1, 1}, {1.5, 2, 1}}, 2, NK_SRF_REVOLUTION),
         NK_SRF_REVOLUTION},
    };
    std::mt19937 rng(149);
    std::uniform_real_distribution<double> unit(0.02, 0.98);
    for (Case& c : cases) {
        ASSERT_NE(c.s, nullptr) << c.name;
        EXPECT_EQ(nk_srf_analytic_cache(c.s), c.type) << c.name;
        const double u0 = *c.s->node0->u, u1 = *c.s->noden->u, v0 = *c.s->node0->v, v1 = *c.s->noden->v;
        for (int i = 0; i < 20; ++i) {
            const double u = u0 + unit(rng) * (u1 - u0), v = v0 + unit(rng) * (v1 - v0);
            double X[3], Y[3], pu = -9, pv = -9;
            nk_srf_eval_point(u, v, c.s, X);
            int error = 0;
            ASSERT_NE(nk_srf_point_param(c.s, X, &pu, &pv, 1e-7, &error), 0)
                << c.name << " " << u << " " << v;
            EXPECT_NEAR(pu, u, 1e-9) << c.name;
            EXPECT_NEAR(pv, v, 1e-9) << c.name;
            nk_srf_eval_point(pu, pv, c.s, Y);
            EXPECT_LT(std::sqrt(nk_vec_dist2(X, Y, 3)), 1e-9) << c.name;
        }
        nk_srf_free(&c.s);
    }
}

TEST(SurfacePointParam, EdgeCases) {
    double u = -9, v = -9;
    int error = 0;
    // A plane's corner gives exactly the corner parameters; off the plane 0.
    nk_surface* plane = rectangle();
    const double corner[3] = {1, 0, 0}, above[3] = {2, 0.5, 0.1};
    EXPECT_EQ(nk_srf_point_param(plane, corner, &u, &v, 1e-7, &error), 1);
    EXPECT_EQ(u, 2.0);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(nk_srf_point_param(plane, above, &u, &v, 1e-7, &error), 0);
    nk_srf_free(&plane);

    // Cylinder: on it, well inside, beyond either end of the axis.
    nk_surface* cyl = cylinder(true);
    double X[3];
    nk_srf_eval_point(0.3, 0.6, cyl, X);
    EXPECT_EQ(nk_srf_point_param(cyl, X, &u, &v, 1e-7, &error), 1);
    EXPECT_NEAR(u, 0.3, 1e-12);
    EXPECT_NEAR(v, 0.6, 1e-9);
    u = v = -9;
    const double inside[3] = {0.5, 0.5, 1.5}, below[3] = {X[0], X[1], -0.5}, beyond[3] = {X[0], X[1], 3.5};
    for (const double* p : {inside, below, beyond})
        EXPECT_EQ(nk_srf_point_param(cyl, p, &u, &v, 1e-7, &error), 0);
    EXPECT_EQ(u, -9.0);
    // A direction flag other than 1 or 2 says nothing: not on the surface.
    auto* rec = static_cast<nk_cylinder_rec*>(nk_srf_analytic_data(cyl, &error));
    ASSERT_NE(rec, nullptr);
    rec->direction = 3;
    EXPECT_EQ(nk_srf_point_param(cyl, X, &u, &v, 1e-7, &error), 0);
    nk_srf_free(&cyl);

    // A cone's apex on a first circle of radius 0: the circle's start.
    nk_surface* cone = revolve(kQuarter, {0, 1}, {{2, 0, 1}, {0, 2, 1}}, 1, NK_SRF_CONE);
    cone->polev = 2;
    const double apex[3] = {0, 0, 2};
    u = v = -9;
    EXPECT_EQ(nk_srf_point_param(cone, apex, &u, &v, 1e-7, &error), 1);
    EXPECT_EQ(u, 0.0);
    EXPECT_NEAR(v, 1.0, 1e-12);
    auto* crec = static_cast<nk_cone_rec*>(nk_srf_analytic_data(cone, &error));
    crec->direction = 4;
    EXPECT_EQ(nk_srf_point_param(cone, apex, &u, &v, 1e-7, &error), 0);
    nk_srf_free(&cone);

    // A point on a revolution's axis: the first arc's start.
    nk_surface* rev =
        revolve(kQuarter, {0, 0, 1, 1}, {{0, 0, 1}, {2, 1, 1}, {1.5, 2, 1}}, 2, NK_SRF_REVOLUTION);
    rev->polev = 1;
    const double on_axis[3] = {0, 0, 0};
    u = v = -9;
    EXPECT_EQ(nk_srf_point_param(rev, on_axis, &u, &v, 1e-7, &error), 1);
    EXPECT_EQ(u, 0.0);
    EXPECT_NEAR(v, 0.0, 1e-9);
    nk_srf_free(&rev);

    // A collapsed corner of a triangular patch answers its code.
    nk_surface* tri =
        kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {{{0, 0, 0}, {2, 0, 0}}, {{0, 2, 0}, {2, 0, 0}}});
    nk_srf_classify_plane(tri);
    ASSERT_EQ(tri->stype, NK_SRF_PLNQUAD);
    const double tip[3] = {2, 0, 0};
    EXPECT_EQ(nk_srf_point_param(tri, tip, &u, &v, 1e-7, &error), 3);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(v, 0.0);
    nk_srf_free(&tri);

    // Free form: a far start is found by the global inversion; a point off
    // the surface sideways is not on it.
    nk_surface* free_form =
        kt::make_surface(3, 3, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1}, kt::grid_points(5, 4, 3));
    double S[3], Su[3], Sv[3];
    nk_srf_eval_d1(0.7, 0.4, free_form, S, Su, Sv);
    u = 2, v = 1;
    EXPECT_EQ(nk_srf_point_param(free_form, S, &u, &v, 1e-7, &error), 1);
    EXPECT_NEAR(u, 0.7, 1e-7);
    EXPECT_NEAR(v, 0.4, 1e-7);
    double off[3];
    for (int k = 0; k < 3; ++k) off[k] = S[k] + 0.01 * Su[k] / nk_vec_len(Su, 3) + 0.01 * (k == 2);
    EXPECT_EQ(nk_srf_point_param(free_form, off, &u, &v, 1e-7, &error), 0);
    // Bad input answers 0 and writes nothing.
    u = v = -9;
    EXPECT_EQ(nk_srf_point_param(nullptr, S, &u, &v, 1e-7, &error), 0);
    EXPECT_EQ(nk_srf_point_param(free_form, S, nullptr, &v, 1e-7, &error), 0);
    EXPECT_EQ(u, -9.0);
    EXPECT_EQ(v, -9.0);
    nk_srf_free(&free_form);
}

}  // namespace
}  // namespace surface_analytic_test
