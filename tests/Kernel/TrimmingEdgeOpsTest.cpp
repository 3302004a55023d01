/*
 * Checks the kernel's trimming-edge operations on small shapes whose answers can be worked out by
 * hand: unit squares, a 2 by 2 grid, a cube and a patch with one side collapsed to a point. A
 * trimming edge sits in its loop through prev and next, may point to a twin on a neighbouring
 * face, and can carry a 3D curve (edge) beside its curve in the surface's (u, v) plane (pedge).
 * One of two twins may lack the 3D curve and rely on the other's. Where an edge runs against its
 * 3D curve, parameters change sign: t on the curve is -t on the edge. Each test calls nk_init
 * first, then builds and frees its own shapes.
 */
#include "BrepSupport.h"
#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_brep.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_project_start.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_tedge_ops.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trimming_edge_ops_test {
namespace {

// Collects the first coordinate of each point, which holds the crossing parameter here. A null
// list gives an empty vector.
std::vector<double> values(const nk_cp_list* list) {
    std::vector<double> out;
    for (nk_cpoint* p = list ? list->cp1 : nullptr; p; p = p->next) out.push_back(p->P[0]);
    return out;
}

using kt::edges_of;
using kt::faces_of;

TEST(TrimmingEdgeOps, LoopCrossingsAndTrimmedIsoCurves) {
    nk_init();
    // The unit square, and the same with a hole [0.3, 0.6] x [0.2, 0.8].
    nk_face* plain = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    nk_face* holed = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nullptr,
                                     {{{0.3, 0.2}, {0.3, 0.8}, {0.6, 0.8}, {0.6, 0.2}}});
    nk_cp_list* list = nullptr;
    int error = -1;
    EXPECT_EQ(nk_loops_cross_v(0.5, plain->ob, &list, nullptr, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(values(list), (std::vector<double>{0, 1}));
    nk_cp_list_free(&list);
    // The line u = 0.5 passes through the hole, whose u range is 0.3 to 0.6, so it meets the outer
    // loop at v = 0 and 1 and the hole at 0.2 and 0.8. The values must come back sorted.
    EXPECT_EQ(nk_loops_cross_u(0.5, holed->ob, &list, nullptr, &error), 0);
    EXPECT_EQ(values(list), (std::vector<double>{0, 0.2, 0.8, 1}));
    nk_cp_list_free(&list);
    // Without a boundary the call still succeeds, and the list must be null afterwards.
    EXPECT_EQ(nk_loops_cross_v(0.5, nullptr, &list, nullptr, &error), 0);
    EXPECT_EQ(list, nullptr);

    int status = -1;
    nk_curve* whole = nk_srf_trimmed_iso_v(0.5, plain->srf, plain->ob, &status);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(whole->nbs, 1);
    nk_curve_free(&whole);
    // At v = 0.5 the hole removes u from 0.3 to 0.6, so one curve comes back with two spline
    // pieces, [0, 0.3] and [0.6, 1].
    nk_curve* cut = nk_srf_trimmed_iso_v(0.5, holed->srf, holed->ob, &status);
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(cut->nbs, 2);
    EXPECT_EQ(*cut->bs0->noden->t, 0.3);
    EXPECT_EQ(*cut->bs0->next->node0->t, 0.6);
    double p[3];
    // The pieces keep the surface's own u as parameter instead of starting again at 0, so
    // evaluating the second one at 0.8 gives the point with x = 0.8.
    nk_spline_eval_point(0.8, cut->bs0->next, p);
    EXPECT_NEAR(p[0], 0.8, 1e-14);
    EXPECT_NEAR(p[1], 0.5, 1e-14);
    nk_curve_free(&cut);
    nk_curve* across = nk_srf_trimmed_iso_u(0.45, holed->srf, holed->ob, &status);
    ASSERT_NE(across, nullptr);
    EXPECT_EQ(across->nbs, 2);
    nk_curve_free(&across);
    // v = 1.5 lies outside the unit square, so there is no curve to return.
    EXPECT_EQ(nk_srf_trimmed_iso_v(1.5, holed->srf, holed->ob, &status), nullptr);
    nk_ob_free(reinterpret_cast<void**>(&plain));
    nk_ob_free(reinterpret_cast<void**>(&holed));
}

TEST(TrimmingEdgeOps, SmoothnessIsCachedInBothTwins) {
    nk_init();
    // Two coplanar faces of a grid meet smoothly; the cube's bottom and front
    // do not.
    struct Case {
        nk_shell* shell;
        int expected;
    };
    Case cases[] = {{kt::grid_shell(2), 1}, {kt::cube(1, true), 0}};
    for (Case& c : cases) {
        nk_tedge* te = nullptr;
        for (nk_face* f : faces_of(c.shell))
            for (nk_tedge* e : edges_of(f)) {
                // Clearing the cached answer on every edge forces the first query below to compute
                // it; a value left by the shell's construction would hide a failure.
                e->gcon = -1;
                if (!te && e->twin) te = e;
            }
        ASSERT_NE(te, nullptr);
        int error = -1;
        EXPECT_EQ(nk_te_smooth(te, &error), c.expected);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(te->twin->gcon, c.expected);
        // The twin answers from the cache: its face's surface is not read.
        nk_face* other = nk_te_face(te->twin);
        nk_surface* keep = other->srf;
        // With the surface gone, only the cached gcon can give the right answer. The pointer goes
        // back before the shell is freed.
        other->srf = nullptr;
        EXPECT_EQ(nk_te_smooth(te->twin, &error), c.expected);
        other->srf = keep;
        nk_ob_free(reinterpret_cast<void**>(&c.shell));
    }
    // Its own twin: -1, and asked again next time.
    nk_face* f = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    nk_tedge* te = f->ob->tedge0;
    te->twin = te;
    EXPECT_EQ(nk_te_smooth(te, nullptr), -1);
    EXPECT_EQ(te->gcon, -1);
    // Drop the self link before the free; an edge with no twin has no smoothness to report either.
    te->twin = nullptr;
    EXPECT_EQ(nk_te_smooth(te, nullptr), -1);
    EXPECT_EQ(nk_te_smooth(nullptr, nullptr), -1);
    nk_ob_free(reinterpret_cast<void**>(&f));
}

TEST(TrimmingEdgeOps, CopiesRelinkTwins) {
    nk_init();
    // Declared outside the block below, so that both shells are freed and the pools emptied before
    // the heap is checked for live blocks and size mismatches.
    kt::HeapScope scope;
    {
        nk_shell* grid = kt::grid_shell(2);
        // A seam inside the first face: its sides u = 1 and u = 0 paired.
        nk_face* first = grid->face0;
        std::vector<nk_tedge*> e = edges_of(first);
        nk_tedge *left = e[3], *right = e[1];
        nk_tedge *left_twin = left->twin, *right_twin = right->twin;
        // Only the two sides' own links change; the neighbours still point at them. The real twins
        // are saved above and put back after the copy, because the shell copy further down needs
        // the grid intact.
        left->twin = right, right->twin = left;
        nk_face* copy = nk_face_copy(first, 0);
        std::vector<nk_tedge*> c = edges_of(copy);
        ASSERT_EQ(c.size(), 4u);
        EXPECT_EQ(c[3]->twin, c[1]);
        EXPECT_EQ(c[1]->twin, c[3]);
        // In a 2 by 2 grid either the bottom or the top of this face borders a neighbour. That
        // twin lies outside the copied face, so the copy must drop the link and not point back
        // into the source.
        EXPECT_EQ(c[0]->twin, nullptr);
        EXPECT_EQ(c[2]->twin, nullptr);
        EXPECT_EQ(nk_te_face(c[0]), copy);
        left->twin = left_twin, right->twin = right_twin;
        nk_ob_free(reinterpret_cast<void**>(&copy));

        // An edge whose twin holds the 3D curve: copied from the neighbour
        // only with the flag.
        nk_face* last = grid->face0->prev;
        nk_tedge* borrower = nullptr;
        for (nk_tedge* te : edges_of(last))
            if (!te->edge && te->twin) borrower = te;
        ASSERT_NE(borrower, nullptr);
        for (int flag : {0, 1}) {
            nk_face* fc = nk_face_copy(last, flag);
            std::vector<nk_tedge*> src = edges_of(last), dst = edges_of(fc);
            // A copy keeps the order of the edges, so equal positions in src and dst are
            // counterparts.
            for (std::size_t i = 0; i < src.size(); ++i)
                if (src[i] == borrower) {
                    EXPECT_EQ(dst[i]->edge != nullptr, flag == 1);
                }
            nk_ob_free(reinterpret_cast<void**>(&fc));
        }

        // The shell copy links every twin pair like the source.
        nk_shell* sc = nk_shell_copy(grid);
        ASSERT_NE(sc, nullptr);
        std::vector<nk_face*> sf = faces_of(grid), cf = faces_of(sc);
        ASSERT_EQ(sf.size(), cf.size());
        // Both lists are filled face by face in the same order, so index i names an edge and its
        // copy.
        std::vector<nk_tedge*> all_s, all_c;
        for (std::size_t i = 0; i < sf.size(); ++i) {
            EXPECT_EQ(cf[i]->owner, sc);
            for (nk_tedge* te : edges_of(sf[i])) all_s.push_back(te);
            for (nk_tedge* te : edges_of(cf[i])) all_c.push_back(te);
        }
        ASSERT_EQ(all_s.size(), all_c.size());
        int pairs = 0;
        for (std::size_t i = 0; i < all_s.size(); ++i) {
            EXPECT_EQ(all_s[i]->twin != nullptr, all_c[i]->twin != nullptr);
            if (!all_c[i]->twin) continue;
            ++pairs;
            // Links must be mutual and never lead to the edge itself; the next check asks that the
            // 3D curve stays on the same side of each pair as in the source.
            EXPECT_EQ(all_c[i]->twin->twin, all_c[i]);
            EXPECT_NE(all_c[i]->twin, all_c[i]);
            EXPECT_EQ((all_c[i]->edge != nullptr), (all_s[i]->edge != nullptr));
        }
        EXPECT_EQ(pairs, 8);  // four shared edges, both sides
        nk_ob_free(reinterpret_cast<void**>(&sc));
        nk_ob_free(reinterpret_cast<void**>(&grid));
        nk_pools_empty();
    }
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
}

TEST(TrimmingEdgeOps, SingularEdgesAndPedgeParameters) {
    nk_init();
    // A cone whose side u = 0 is the apex; the loop's last edge runs down it.
    const std::vector<double> apex{0, 0, 1};
    // Both control points at u = 0 are the apex, so the surface gives (0, 0, 1) there for every v.
    nk_surface* cone = kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {{apex, {1, 0, 0}}, {apex, {0, 1, 0}}});
    const double c00[2] = {0, 0}, c10[2] = {1, 0}, c11[2] = {1, 1}, c01[2] = {0, 1};
    const double p00[3] = {0, 0, 1}, p10[3] = {1, 0, 0}, p11[3] = {0, 1, 0};
    // The four edges are chained by passing each one's predecessor. The 3D line and the (u, v)
    // line of an edge both run over [0, 1] and reach matching points at equal parameters.
    nk_tedge* a = nk_tedge_new(nullptr, nullptr, nullptr, kt::line_curve(p00, p10, 3, 0, 1), 1e-9, 0, -1, 1,
                               kt::line_curve(c00, c10, 2, 0, 1), 1e-9, nullptr);
    nk_tedge* b = nk_tedge_new(nullptr, a, nullptr, kt::line_curve(p10, p11, 3, 0, 1), 1e-9, 0, -1, 1,
                               kt::line_curve(c10, c11, 2, 0, 1), 1e-9, nullptr);
    nk_tedge* c = nk_tedge_new(nullptr, b, nullptr, kt::line_curve(p11, p00, 3, 0, 1), 1e-9, 0, -1, 1,
                               kt::line_curve(c11, c01, 2, 0, 1), 1e-9, nullptr);
    // No 3D curve: along u = 0 the edge stays at the apex and has no length in space.
    nk_tedge* d = nk_tedge_new(nullptr, c, nullptr, nullptr, 1e-9, 0, -1, 1,
                               kt::line_curve(c01, c00, 2, 0, 1), 1e-9, nullptr);
    nk_boundary* loop = nk_boundary_new(nullptr, nullptr, nullptr, 0, a);
    nk_face* face = nk_face_new(nullptr, nullptr, nullptr, cone, 0, 0, loop);
    double pole[3];
    EXPECT_EQ(nk_q_te_sing(d, 1, pole), 4);
    EXPECT_NEAR(nk_vec_dist(pole, apex.data(), 3), 0.0, 1e-15);
    EXPECT_EQ(nk_q_te_sing(a, 1, nullptr), 0);  // has a 3D edge
    EXPECT_EQ(nk_q_te_sing(nullptr, 1, nullptr), 0);
    // Pedge parameters of the slanted edge's points; without a 3D edge -t.
    double t = -1, u = -1;
    // At 0.25 the 3D line is at (0.75, 0.25, 0), which is also the surface at (u, v) = (1, 0.25),
    // so the pedge parameter is 0.25 too.
    ASSERT_EQ(nk_te_pedge_params(b, 0.25, &t, nullptr), 0);
    EXPECT_NEAR(t, 0.25, 1e-9);
    // Both outputs are filled although the result is -1. The same query without the second output
    // succeeds.
    EXPECT_EQ(nk_te_pedge_params(d, 0.5, &t, &u), -1);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(u, -0.5);
    EXPECT_EQ(nk_te_pedge_params(d, 0.5, &t, nullptr), 0);
    nk_ob_free(reinterpret_cast<void**>(&face));
}

TEST(TrimmingEdgeOps, SplitKeepsLoopOrderAndPedgesInStep) {
    nk_init();
    struct Case {
        int reverse;
        double pe_tol;
        double v_off;  // the pedge's distance from the edge's line in v
    };
    // In order: a pedge already on the line, one 0.01 off that the split must pull back to v = 0,
    // the same with zero tolerance so that it stays at 0.01, and a reversed edge.
    const Case cases[] = {{0, 1e-9, 0.0}, {0, 1e-9, 0.01}, {0, 0.0, 0.01}, {1, 1e-9, 0.0}};
    for (const Case& c : cases) {
        nk_face* f = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        nk_tedge* te = f->ob->tedge0;  // the bottom edge (0,0) -> (1,0)
        nk_tedge* prev = te->prev;
        nk_tedge* next = te->next;
        // The square's own curves are released first, since the pointers are about to be
        // overwritten.
        nk_curve_free(&te->edge);
        nk_curve_free(&te->pedge);
        const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, q0[2] = {0, c.v_off}, q1[2] = {1, c.v_off};
        te->revedge = c.reverse;
        te->pe_tol = c.pe_tol;
        if (c.reverse) {
            te->edge = kt::line_curve(p1, p0, 3, 0, 1);
            // The domain [-1, 0] is the negated 3D one: t = 0.25 on the reversed line is x = 0.75,
            // and the pedge at -0.25 has u = 0.75.
            te->pedge = kt::line_curve(q0, q1, 2, -1, 0);
        } else {
            te->edge = kt::line_curve(p0, p1, 3, 0, 1);
            te->pedge = kt::line_curve(q0, q1, 2, 0, 1);
        }
        int status = 0;
        // 0.25 is off the middle, so confusing t with 1 - t would show up in the reversed case.
        const double t = c.reverse ? 0.25 : 0.5;
        nk_tedge_split(t, te, &status);
        EXPECT_EQ(status, 0);
        // The new edge takes the 3D part before t. On a reversed edge that part comes last in loop
        // direction, x from 0.75 to 1, so the new edge follows te instead of preceding it.
        nk_tedge* made = c.reverse ? te->next : te->prev;
        ASSERT_NE(made, c.reverse ? next : prev);
        EXPECT_EQ(c.reverse ? made->next : made->prev, c.reverse ? next : prev);
        EXPECT_EQ(made->twin, nullptr);
        EXPECT_EQ(made->owner, te->owner);
        // The new edge holds the 3D part before t, the edge the rest.
        double d[2];
        nk_domain(made->edge, d);
        EXPECT_EQ(d[1], t);
        nk_domain(te->edge, d);
        EXPECT_EQ(d[0], t);
        // Pedge pieces meet at one (u, v) and knot, on the edge's surface
        // point unless re-projection is off.
        nk_curve* first = c.reverse ? te->pedge : made->pedge;
        nk_curve* second = c.reverse ? made->pedge : te->pedge;
        double a[2], b[2], da[2], db[2];
        nk_domain(first, da);
        nk_domain(second, db);
        EXPECT_EQ(da[1], db[0]);
        EXPECT_EQ(da[1], c.reverse ? -t : t);
        nk_curve_end_point(first, 1, a);
        nk_curve_end_point(second, 0, b);
        // Compared exactly, because even a rounding difference would leave a gap in the loop.
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        EXPECT_NEAR(a[0], c.reverse ? 0.75 : 0.5, 1e-9);
        EXPECT_NEAR(a[1], c.pe_tol > 0 ? 0.0 : c.v_off, 1e-9);
        nk_ob_free(reinterpret_cast<void**>(&f));
    }
    int status = 0;
    // A null edge is accepted and leaves the status at 0.
    nk_tedge_split(0.5, nullptr, &status);
    EXPECT_EQ(status, 0);
}

TEST(TrimmingEdgeOps, ProjectionOntoEdgesAndFacePoles) {
    nk_init();
    nk_shell* grid = kt::grid_shell(2);
    // An edge holding its curve, and its reversed twin on the neighbour.
    nk_tedge* holder = nullptr;
    for (nk_face* f : faces_of(grid))
        for (nk_tedge* te : edges_of(f))
            if (!holder && te->edge && te->twin) holder = te;
    ASSERT_NE(holder, nullptr);
    double a[3], b[3];
    nk_curve_end_point(holder->edge, 0, a);
    nk_curve_end_point(holder->edge, 1, b);
    // 0.3 of the way from a to b, with a z that lifts the point off the edge, so the foot has to
    // be found by projection.
    double X[3] = {0.7 * a[0] + 0.3 * b[0], 0.7 * a[1] + 0.3 * b[1], 0.2};
    // The result must not depend on whether the limit is 10 or 0.
    for (int limit : {10, 0}) {
        double t = 0.5;
        EXPECT_EQ(nk_curve_project(holder, X, limit, &t), 0);
        EXPECT_NEAR(t, 0.3, 1e-9);
        // The twin runs the other way, so its start value and its answer are negative: the same
        // foot at 0.3 is -0.3 here.
        t = -0.5;
        EXPECT_EQ(nk_curve_project(holder->twin, X, limit, &t), 0);
        EXPECT_NEAR(t, -0.3, 1e-9);
    }
    nk_face* f = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // With its curve freed, this edge of a lone face has nothing to project onto, and the call
    // reports -1.
    nk_curve_free(&f->ob->tedge0->edge);
    double t = 0.5;
    EXPECT_EQ(nk_curve_project(f->ob->tedge0, X, 10, &t), -1);
    // A face reports the pole sides of its surface.
    f->srf->polev = 1;
    int flags[4] = {0, 0, 0, 0};
    int direct[4] = {0, 0, 0, 0};
    // The face must give the same result and the same four flags as its surface asked directly;
    // both arrays start at zero, so entries left unwritten compare equal.
    EXPECT_EQ(nk_ob_pole_sides(f, 0.5, 0.0, flags), nk_ob_pole_sides(f->srf, 0.5, 0.0, direct));
    EXPECT_EQ(std::vector<int>(flags, flags + 4), std::vector<int>(direct, direct + 4));
    nk_ob_free(reinterpret_cast<void**>(&f));
    nk_ob_free(reinterpret_cast<void**>(&grid));
}

}  // namespace
}  // namespace trimming_edge_ops_test
