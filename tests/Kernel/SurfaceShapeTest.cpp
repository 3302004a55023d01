/*
 * Checks how surfaces are classified by shape: plane, plane quadrilateral or neither, span counts,
 * the single-patch test and collapsed sides. Each surface is built from literal data, and the last
 * test edits its nodes directly between queries, so the order of those checks matters.
 */
#include "SurfaceSupport.h"

#include "Kernel/nk_srf_eval.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Net = std::vector<std::vector<std::vector<double>>>;

nk_surface* bilinear(const Net& P) { return kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, P); }

TEST(SurfaceShape, PlaneClassification) {
    struct Case {
        const char* name;
        Net P;
        int type;
    } cases[] = {
        {"rectangle", {{{0, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {2, 1, 0}}}, NK_SRF_PLANE},
        {"trapezoid", {{{0, 0, 0}, {3, 0, 0}}, {{1, 1, 0}, {2, 1, 0}}}, NK_SRF_PLNQUAD},
        {"twisted", {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 1}}}, 0},
    };
    for (const Case& c : cases) {
        nk_surface* s = bilinear(c.P);
        nk_srf_classify_plane(s);
        EXPECT_EQ(s->stype, c.type) << c.name;
        // Planarity must agree with the class: the twisted net has one corner lifted to z = 1 and
        // fails both.
        EXPECT_EQ(nk_srf_is_planar(s, 1e-9), c.type != 0 ? 1 : 0) << c.name;
        nk_srf_free(&s);
    }
}

TEST(SurfaceShape, SpansBezierAndDegenerateSides) {
    // Six stored knots at degree 2 give nu = 6 - 4 + 1 = 3, which counts the empty interval at the
    // double knot 1; only two spans have length.
    nk_surface* s = kt::make_surface(3, 2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1}, kt::grid_points(5, 3, 3, 0));
    EXPECT_EQ(s->nu, 3);
    EXPECT_EQ(nk_srf_spans_u(s), 2);
    EXPECT_EQ(nk_srf_spans_v(s), 1);
    EXPECT_EQ(nk_srf_is_bezier(s), 0);
    nk_srf_free(&s);
    nk_surface* b = kt::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, kt::grid_points(3, 3, 3, -1), -1);
    EXPECT_EQ(nk_srf_is_bezier(b), 1);
    EXPECT_EQ(nk_srf_side_degenerate(b, 0), 0);
    b->node0->unext->Pw[3] = 0.0;  // a zero weight on side 0
    EXPECT_EQ(nk_srf_side_degenerate(b, 0), 1);
    b->polev = 1;  // a flagged pole is not degenerate
    EXPECT_EQ(nk_srf_side_degenerate(b, 0), 0);
    nk_srf_free(&b);
}

}  // namespace
