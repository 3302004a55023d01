/*
 * Checks that cutting, converting and copying surfaces leaves their geometry unchanged. Patches
 * are taken from the span last located, so nk_srf_locate has to come before each extraction from a
 * multi-span net. Points are compared by evaluating source and result at the same parameters, or
 * by comparing control points directly. Conversions and splits work in place, so the tests record
 * the values they need beforehand.
 */
#include "SurfaceSupport.h"

#include "Kernel/nk_srf_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Vec = std::vector<double>;

nk_surface* net(int rat) {
    // Three spans in u, ending at 1, 2.5 and 3, by two in v. Six points of degree 3 need 6 + 3 - 1
    // = 8 knots, four of degree 2 need 5.
    Vec uk{0, 0, 0, 1, 2.5, 3, 3, 3}, vk{0, 0, 1, 2, 2};
    return kt::make_surface(3, 3, 2, uk, vk, kt::grid_points(6, 4, 3, rat), rat);
}

TEST(SurfacePatch, ExtractedPatchesEvaluateLikeTheSurface) {
    for (int rat : {0, 1, -1}) {
        nk_surface* s = net(rat);
        for (double ua : {0.0, 1.0, 2.5})
            for (double va : {0.0, 1.0}) {
                // The 0.1 moves off the knot into the span that starts there, so the patch to be
                // cut is beyond doubt.
                nk_srf_locate(ua + 0.1, va + 0.1, s);
                // Seven is replaced by 0 on success, which shows the status is written and not
                // merely left alone.
                int status = 7;
                nk_surface* p = nk_srf_patch_bezier(s, nullptr, &status);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(status, 0);
                EXPECT_EQ(p->ratu, rat);
                const double u0 = *p->node0->u, u1 = *p->noden->u, v0 = *p->node0->v, v1 = *p->noden->v;
                EXPECT_EQ(u0, ua);
                EXPECT_EQ(v0, va);
                for (double a : {0.0, 0.3, 1.0})
                    for (double b : {0.0, 0.6, 1.0}) {
                        // The patch keeps the parameter range of its span, so the same u and v
                        // apply to both surfaces without rescaling.
                        double u = u0 + a * (u1 - u0), v = v0 + b * (v1 - v0), x[3], y[3];
                        nk_srf_eval_point(u, v, s, x);
                        nk_srf_eval_point(u, v, p, y);
                        for (int c = 0; c < 3; ++c)
                            EXPECT_NEAR(x[c], y[c], 1e-12) << rat << " " << u << "," << v;
                    }
                nk_srf_free(&p);
            }
        nk_srf_free(&s);
    }
}

TEST(SurfacePatch, PoleFlagsOfExtractedPatches) {
    struct Case {
        int flag;
        double u;  // picks the span of three
        // A patch keeps a pole bit only if it touches that end of the surface. Flag 3 gives 1 in
        // the first span, 0 in the middle and 2 in the last; flag 2 gives nothing in the first.
        int expected;
    } cases[] = {{3, 0.5, 1}, {3, 1.5, 0}, {3, 2.8, 2}, {2, 0.5, 0},
                 {2, 2.8, 2}, {1, 0.5, 1}, {1, 2.8, 0}, {0, 0.5, 0}};
    nk_surface* s = net(0);
    for (const Case& c : cases) {
        s->poleu = c.flag;
        nk_srf_locate(c.u, 0.5, s);
        int status;
        nk_surface* p = nk_srf_patch_bezier(s, nullptr, &status);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->poleu, c.expected) << c.flag << " at " << c.u;
        nk_srf_free(&p);
    }
    nk_srf_free(&s);
    // One span each way: flag 3 stays 3.
    nk_surface* one = kt::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, kt::grid_points(3, 3, 3, 0));
    one->polev = 3;
    int status;
    nk_surface* p = nk_srf_patch_bezier(one, nullptr, &status);
    EXPECT_EQ(p->polev, 3);
    nk_srf_free(&p);
    nk_srf_free(&one);
}

TEST(SurfacePatch, BezierPowerRoundTripAndTypes) {
    for (int rat : {0, 1}) {
        for (int type : {NK_SRF_BEZIER, NK_SRF_BEZIER01}) {
            nk_surface* s = kt::make_surface(3, 3, 2, {0, 0, 0, 2, 2, 2}, {1, 1, 3, 3},
                                             kt::grid_points(4, 3, 3, rat), rat);
            s->stype = type;
            // Power form is homogeneous and the way back does not divide by the weights. The
            // record must be in the same form, or its coordinates would differ from the result by
            // the weight.
            if (rat) nk_srf_to_homogeneous(s);
            std::vector<Vec> before;
            for (nk_srf_node* row = s->node0; row; row = row->vnext)
                for (nk_srf_node* n = row; n; n = n->unext) before.push_back(Vec(n->Pw, n->Pw + 3 + rat));
            nk_srf_bezier_to_power(s);
            EXPECT_EQ(s->stype, type == NK_SRF_BEZIER ? NK_SRF_POWER : NK_SRF_POWER01);
            if (rat) {
                EXPECT_EQ(s->ratu, -1);
            }
            // The way back reports NK_SRF_BEZIER for both power types, so the 01 variant is not
            // restored.
            EXPECT_EQ(nk_srf_power_to_bezier(s), NK_SRF_BEZIER);
            std::size_t k = 0;
            for (nk_srf_node* row = s->node0; row; row = row->vnext)
                for (nk_srf_node* n = row; n; n = n->unext, ++k)
                    for (int c = 0; c < 3 + rat; ++c) EXPECT_NEAR(n->Pw[c], before[k][c], 1e-13);
            nk_srf_free(&s);
        }
    }
    // A Cartesian rational patch becomes homogeneous in power form.
    nk_surface* r = kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, kt::grid_points(2, 2, 3, 1), 1);
    r->stype = NK_SRF_BEZIER;
    nk_srf_bezier_to_power(r);
    EXPECT_EQ(r->ratu, -1);
    EXPECT_EQ(r->ratv, -1);
    nk_srf_free(&r);
}

TEST(SurfacePatch, SplitsShareTheirEdgeAndZeroWidthStaysFinite) {
    nk_surface* s = kt::make_surface(3, 2, 3, {0, 0, 1, 1}, {0, 0, 0, 2, 2, 2}, kt::grid_points(3, 4, 3, 0));
    s->stype = NK_SRF_BEZIER01;
    // The caller supplies the lower half with matching degrees, 2 in u and 3 in v.
    nk_surface* lower = nk_srf_new_single(3, 0, 2, 3, 0, 0, 0, 0);
    double mid[3];
    // Taken before the split, because s itself becomes the upper half.
    nk_srf_eval_point(0.4, 1.0, s, mid);
    // For the 01 type the split value is a fraction of the range: 0.5 of [0, 2] puts the shared
    // edge at v = 1.
    nk_srf_patch_split_v(s, 0.5, lower);
    EXPECT_EQ(*lower->noden->v, 1.0);
    EXPECT_EQ(*s->node0->v, 1.0);
    EXPECT_EQ(*lower->node0->v, 0.0);
    // Degree 3 in v has four rows, so three steps up from the first is the last row of lower. It
    // must equal the first row of s exactly, leaving no gap between the halves.
    for (nk_srf_node *a = s->node0, *b = lower->node0->vnext->vnext->vnext; a && b;
         a = a->unext, b = b->unext)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a->Pw[c], b->Pw[c]);
    double x[3], y[3];
    nk_srf_eval_point(0.4, 1.0, s, x);
    nk_srf_eval_point(0.4, 1.0, lower, y);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(x[c], mid[c], 1e-13);
        EXPECT_NEAR(y[c], mid[c], 1e-13);
    }
    nk_srf_free(&s);
    nk_srf_free(&lower);

    // A patch of zero width in u splits into finite points in both directions.
    for (bool along_u : {true, false}) {
        nk_surface* z = kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, kt::grid_points(2, 2, 3, 0));
        z->stype = NK_SRF_BEZIER;
        if (along_u)
            *z->noden->u = 0.0;
        else
            *z->noden->v = 0.0;
        nk_surface* lo = nk_srf_new_single(3, 0, 1, 1, 0, 0, 0, 0);
        if (along_u)
            nk_srf_patch_split_u(z, 0.0, lo);
        else
            nk_srf_patch_split_v(z, 0.0, lo);
        // With both end knots at 0, a plain split ratio would be 0 / 0 and spread NaN through the
        // points of both halves.
        for (nk_surface* t : {z, lo})
            for (nk_srf_node* row = t->node0; row; row = row->vnext)
                for (nk_srf_node* n = row; n; n = n->unext)
                    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(n->Pw[c])) << along_u;
        nk_srf_free(&z);
        nk_srf_free(&lo);
    }
}

}  // namespace

namespace {

TEST(SurfacePatch, CopiesAndPromotionKeepTheGeometry) {
    for (int rat : {0, 1}) {
        nk_surface* s = net(rat);
        // Values other than the defaults, so a copy that skips the flags is noticed.
        s->poleu = 2, s->formv = 1;
        nk_surface* c = nk_srf_copy(s, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->poleu, 2);
        EXPECT_EQ(c->formv, 1);
        EXPECT_EQ(kt::u_runs(c), kt::u_runs(s));
        EXPECT_EQ(kt::v_runs(c), kt::v_runs(s));
        // The copy has its own control points; promoting it below must not touch s, which serves
        // as the reference.
        EXPECT_NE(c->node0->Pw, s->node0->Pw);
        for (double u : {0.2, 1.7, 3.0}) {
            double x[3], y[3];
            nk_srf_eval_point(u, 1.3, s, x);
            nk_srf_eval_point(u, 1.3, c, y);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(x[k], y[k]);
        }
        if (rat == 0) {
            // Promotion adds a weight of 1 to each point, which leaves the shape as it was.
            EXPECT_EQ(nk_srf_to_rational(c), 1);
            EXPECT_EQ(c->ratv, 1);
            EXPECT_EQ(c->node0->Pw[3], 1.0);
            double x[3], y[3];
            nk_srf_eval_point(2.2, 0.4, s, x);
            nk_srf_eval_point(2.2, 0.4, c, y);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], y[k], 1e-14);
        } else {
            // A surface that is already rational also reports 1, so the return value does not tell
            // whether anything changed.
            EXPECT_EQ(nk_srf_to_rational(c), 1);
        }
        nk_srf_free(&c);
        nk_srf_free(&s);
    }
}

}  // namespace
