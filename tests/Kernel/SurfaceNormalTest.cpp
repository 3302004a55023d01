/*
 * Checks surface normals at regular and collapsed points, and the pool that recycles surfaces. The
 * normal tests build a plane and a cone whose u = 0 edge shrinks to a point, then compare results
 * with exact values, with the limit from nearby and with the bare decision in nk_srf_unit_normal.
 * The poleu bits steer both the normal and the side test: 1 marks the u start, 2 the u end. The
 * pool test counts what each list keeps, so it has to begin with empty pools.
 */
#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Net = std::vector<std::vector<std::vector<double>>>;

// (u, v, 0) over [0, 2] x [0, 3].
nk_surface* plane() {
    // Rows run in v, points within a row in u. The knot lists leave out the extra end knots: two
    // points of degree 1 need 2 + 1 - 1 = 2 knots.
    Net P{{{0, 0, 0}, {2, 0, 0}}, {{0, 3, 0}, {2, 3, 0}}};
    return kt::make_surface(3, 1, 1, {0, 2}, {0, 3}, P);
}

// u C(v): apex at u = 0 (side 3), C a quadratic through (1, 0, 1) .. (0, 1, 1).
nk_surface* cone() {
    // Each row starts at the origin, so at u = 0 the derivative Sv = u C'(v) is zero while Su =
    // C(v) and Suv = C'(v) are not. The normal there has to come from Su x Suv.
    Net P{{{0, 0, 0}, {1, 0, 1}}, {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 1, 1}}};
    nk_surface* s = kt::make_surface(3, 1, 2, {0, 1}, {0, 0, 1, 1}, P);
    s->poleu = 1;
    return s;
}

TEST(SurfaceNormal, PlaneAndTwoDimensionalSurface) {
    nk_surface* s = plane();
    double p[3], n[3];
    EXPECT_EQ(nk_srf_normal_at(0.5, 1.0, s, p, n), 0);
    EXPECT_EQ(n[0], 0.0);
    EXPECT_EQ(n[1], 0.0);
    EXPECT_EQ(n[2], 1.0);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
    EXPECT_EQ(nk_srf_normal_mid(s, nullptr, n), 0);
    nk_srf_free(&s);

    Net P{{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}};
    nk_surface* flat = kt::make_surface(2, 1, 1, {0, 1}, {0, 1}, P);
    // The sevens show that a refused call leaves the caller's arrays untouched.
    double q[3] = {7, 7, 7}, m[3] = {7, 7, 7};
    EXPECT_EQ(nk_srf_normal_at(0.5, 0.5, flat, q, m), -1);
    EXPECT_EQ(q[0], 7.0);
    EXPECT_EQ(m[0], 7.0);
    EXPECT_EQ(nk_srf_normal_at(0.5, 0.5, nullptr, q, m), -1);
    nk_srf_free(&flat);
}

TEST(SurfaceNormal, ConeApexTakesTheMixedDerivativeAndMatchesTheLimit) {
    nk_surface* s = cone();
    for (double v : {0.0, 0.3, 1.0}) {
        double n[3], near[3], p[3];
        ASSERT_EQ(nk_srf_normal_at(0.0, v, s, p, n), 0) << v;
        EXPECT_NEAR(nk_vec_len(p, 3), 0.0, 1e-15);
        // 1e-7 is well past the 1e-10 pole tolerance, so this normal comes from the first
        // derivatives and serves as the limit.
        EXPECT_EQ(nk_srf_normal_at(1e-7, v, s, nullptr, near), 0);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(n[c], near[c], 1e-6) << v;
        EXPECT_NEAR(nk_vec_len(n, 3), 1.0, 1e-14);
    }
    nk_srf_free(&s);
}

int srf_evals = 0;
// A flat evaluator whose Su vanishes everywhere.
int flat_su(double, double, int du, int dv, nk_surface*, double** out) {
    ++srf_evals;
    // m caps i + j, so du = dv = 1 fills (0,0), (1,0), (0,1) in slots 0, 1, 2 and holds no mixed
    // derivative.
    int m = du > dv ? du : dv, slot = 0;
    for (int j = 0; j <= dv; ++j)
        for (int i = 0; i <= (du < m - j ? du : m - j); ++i, ++slot)
            if (out[slot])
                for (int c = 0; c < 3; ++c) out[slot][c] = (i == 0 && j == 1 && c == 1) ? 1.0 : 0.0;
    return 0;
}

TEST(SurfaceNormal, DegenerateCasesTable) {
    nk_surface* s = cone();
    // Su x Sv0 is zero, while Su x Suv = (-1, 0, 1) still gives a direction.
    const double Su[3] = {1, 0, 1}, Sv0[3] = {0, 0, 0}, Suv[3] = {0, 1, 0};
    struct Case {
        int poleu;
        double u;
        int result;
    } cases[] = {
        {1, 0.0, 0},     // on the pole: from Su x Suv
        {1, 2e-10, -1},  // the pole side missed by more than 1e-10: first-derivative result
        {0, 0.0, -1},    // no pole flags: first-derivative result
        {2, 0.0, -1},    // the flag marks the other side
    };
    for (const Case& c : cases) {
        s->poleu = c.poleu;
        double n[3] = {9, 9, 9};
        EXPECT_EQ(nk_srf_unit_normal(s, Su, Sv0, Suv, n, c.u, 0.5), c.result) << c.poleu << " " << c.u;
        if (c.result == -1) {
            EXPECT_EQ(nk_vec_len(n, 3), 0.0);
        }
    }
    nk_srf_free(&s);

    // Su = 0 without pole flags: -1, zero normal, one evaluation only.
    nk_surface* e = plane();
    nk_evaluator* rec = nk_evaluator_new(e, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    rec->ops[1] = reinterpret_cast<nk_evaluator_fn>(flat_su);
    ASSERT_EQ(nk_attr_add(&e->attrs, rec, NK_ATTR_SRF_EVALUATOR, sizeof(nk_evaluator), 0), 1);
    srf_evals = 0;
    double n[3] = {9, 9, 9};
    EXPECT_EQ(nk_srf_normal_at(0.0, 0.5, e, nullptr, n), -1);
    // Without a pole flag there is no second evaluation to fetch the mixed derivative.
    EXPECT_EQ(srf_evals, 1);
    EXPECT_EQ(nk_vec_len(n, 3), 0.0);
    nk_srf_free(&e);
}

TEST(SurfaceNormal, SideSingularFromFlagsOrPoints) {
    nk_surface* s = cone();
    s->poleu = 3;
    // The flags answer alone: with node0's point gone a read would fault.
    double* saved = s->node0->Pw;
    s->node0->Pw = nullptr;
    // Sides are numbered 0 v start, 1 u end, 2 v end, 3 u start, so poleu = 3 answers for 1 and 3.
    const int expected[4] = {0, 1, 0, 1};
    for (int side = 0; side < 4; ++side) EXPECT_EQ(nk_srf_side_singular(s, side), expected[side]) << side;
    EXPECT_EQ(nk_srf_side_singular(s, 4), 0);
    // Put back before the point-based check below reads it.
    s->node0->Pw = saved;
    // Without flags, from the points: the apex column is one point.
    s->poleu = 0;
    const int points[4] = {0, 0, 0, 1};
    for (int side = 0; side < 4; ++side) EXPECT_EQ(nk_srf_side_singular(s, side), points[side]) << side;
    nk_srf_free(&s);

    // Coincident side points but an unclamped quadratic side: not singular.
    Net P(3, std::vector<std::vector<double>>(3));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            P[j][i] =
                i == 0 ? std::vector<double>{0, 0, 0} : std::vector<double>{1.0 * i, 1.0 * j, 0.3 * i * j};
    // Degree 2 needs its end knot twice to be clamped. The u knots start 0, 1, so the surface edge
    // is not the collapsed control column.
    nk_surface* q = kt::make_surface(3, 2, 2, {0, 1, 2, 3}, {0, 0, 1, 1}, P);
    EXPECT_EQ(nk_srf_side_singular(q, 3), 0);
    EXPECT_EQ(nk_srf_clamped_u(q), 0);
    EXPECT_EQ(nk_srf_clamped_v(q), 1);
    nk_srf_free(&q);
}

class SurfacePool : public ::testing::Test {
protected:
    // Surfaces pooled by earlier tests must go before the heap scope opens, or freeing them inside
    // it would count as unknown frees.
    void SetUp() override { nk_pools_empty(); }
    void TearDown() override { nk_pools_empty(); }
};

TEST_F(SurfacePool, ListsLimitsAndDegreeLimit) {
    kt::HeapScope scope;
    // A rational 3D point takes four coordinates, which is why the count below asks for list 4.
    nk_surface* a = nk_srf_obtain(3, 2, 1, 0, 3);
    ASSERT_NE(a, nullptr);
    // Release nulls the handle, so the address is kept to recognise the reuse. The knots, flags
    // and type are changed first to show that obtaining resets them.
    nk_surface* first = a;
    *a->node0->u = 4, *a->noden->v = 9;
    a->poleu = 3, a->stype = NK_SRF_BEZIER;
    nk_srf_release(&a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(nk_srf_pool_count(3, 2, 4), 1);
    // A polynomial 4D surface of the same degrees shares the list e = 4.
    nk_surface* b = nk_srf_obtain(3, 2, 0, 0, 4);
    EXPECT_EQ(b, first);
    EXPECT_EQ(b->dim, 4);
    EXPECT_EQ(b->ratu, 0);
    EXPECT_EQ(b->poleu, 0);
    EXPECT_EQ(b->stype, 0);
    EXPECT_EQ(*b->node0->u, 0.0);
    EXPECT_EQ(*b->noden->v, 1.0);
    EXPECT_EQ(b->node, b->node0);
    ASSERT_NE(b->box, nullptr);
    nk_srf_release(&b);

    std::vector<nk_surface*> many;
    // All eleven are held at once, so none reuses another. On release the list fills to its limit
    // and takes no more.
    for (int i = 0; i < 11; ++i) many.push_back(nk_srf_obtain(2, 2, 0, 0, 3));
    for (nk_surface*& s : many) nk_srf_release(&s);
    EXPECT_EQ(nk_srf_pool_count(2, 2, 3), NK_POOL_SPLINES_PER_LIST);

    // Degree 33 is past the pooled range: the surface can be obtained, but releasing it leaves its
    // list empty.
    nk_surface* big = nk_srf_obtain(33, 1, 0, 0, 3);
    ASSERT_NE(big, nullptr);
    nk_srf_release(&big);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(nk_srf_pool_count(33, 1, 3), 0);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.unknown_frees, 0);
}

}  // namespace
