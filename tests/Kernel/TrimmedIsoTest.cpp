#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_loop_cross.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_trimmed_iso.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trimmed_iso_test {
namespace {

using Vec = std::vector<double>;

struct Crossings {
    explicit Crossings(const Vec& values) {
        for (double v : values) nk_plist_insert(v, &list);
    }
    ~Crossings() { nk_cp_list_free(&list); }
    nk_cp_list* list = nullptr;
};

struct OwnedCurve {
    explicit OwnedCurve(nk_curve* c) : curve(c) {}
    ~OwnedCurve() { nk_curve_free(&curve); }
    nk_curve* curve;
};

std::vector<nk_spline*> pieces(nk_curve* c) {
    std::vector<nk_spline*> out;
    nk_spline* s = c ? c->bs0 : nullptr;
    for (int i = 0; s && i < c->nbs; ++i, s = s->next) out.push_back(s);
    return out;
}

double start_of(const nk_spline* s) { return *s->node0->t; }
double end_of(const nk_spline* s) { return *s->noden->t; }

// The piece against the surface's line at fixed v.
void expect_on_surface(nk_spline* c, nk_surface* s, double v, double tol) {
    const double t0 = start_of(c), t1 = end_of(c);
    for (int i = 0; i <= 20; ++i) {
        double t = t0 + (t1 - t0) * i / 20.0, p[4], q[4];
        nk_spline_locate(t, c);
        nk_spline_eval_point(t, c, p);
        nk_srf_eval_point(t, v, s, q);
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[k], q[k], tol) << "t " << t;
    }
}

nk_surface* bicubic(int rat = 0) {
    return kt::make_surface(3, 3, 2, {0, 0, 0, 1, 2.5, 3, 3, 3}, {0, 0, 1, 1.5, 2, 2},
                            kt::grid_points(6, 5, 3, rat), rat);
}

TEST(TrimmedIso, PiecesBetweenCrossingPairs) {
    nk_init();
    nk_surface* s = bicubic();
    ASSERT_NE(s, nullptr);
    // Untrimmed: one piece equal to the whole iso-curve.
    {
        Crossings c({0, 3});
        OwnedCurve out(nk_srf_iso_pieces(1, 0.7, s, c.list));
        auto p = pieces(out.curve);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(start_of(p[0]), 0.0);
        EXPECT_EQ(end_of(p[0]), 3.0);
        nk_spline* whole = nk_srf_iso_v(0.7, s, nullptr);
        nk_snode* a = p[0]->node0;
        for (nk_snode* b = whole->node0; b && a; b = b->next, a = a->next)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a->Pw[k], b->Pw[k], 1e-12);
        nk_spline_free(&whole);
    }
    // A hole across the line (inserted out of order, values a hair outside
    // the domain clamped): two pieces ordered by u, clamped at the hole.
    {
        Crossings c({1.7, 3 + 1e-11, 0.6, -1e-11});
        OwnedCurve out(nk_srf_iso_pieces(1, 0.7, s, c.list));
        auto p = pieces(out.curve);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(out.curve->nbs, 2);
        EXPECT_EQ(start_of(p[0]), 0.0);
        EXPECT_DOUBLE_EQ(end_of(p[0]), 0.6);
        EXPECT_DOUBLE_EQ(start_of(p[1]), 1.7);
        EXPECT_EQ(end_of(p[1]), 3.0);
        for (nk_spline* piece : p) {
            EXPECT_EQ(piece->m, 3);
            EXPECT_EQ(piece->ctype, 0);
            EXPECT_TRUE(nk_spline_end_clamped(piece, 0) && nk_spline_end_clamped(piece, 1));
            expect_on_surface(piece, s, 0.7, 1e-12);
        }
    }
    // A pair closer than 1e-10 gives nothing; alone it gives null.
    {
        Crossings c({1.0, 1.0 + 5e-11});
        EXPECT_EQ(nk_srf_iso_pieces(1, 0.7, s, c.list), nullptr);
        Crossings d({1.0, 1.0 + 5e-11, 2.0, 2.5, 2.9});  // unpaired last value ignored
        OwnedCurve out(nk_srf_iso_pieces(1, 0.7, s, d.list));
        auto p = pieces(out.curve);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(start_of(p[0]), 2.0);
        EXPECT_EQ(end_of(p[0]), 2.5);
    }
    // Outside the domain, or too few values.
    Crossings one({1.0});
    EXPECT_EQ(nk_srf_iso_pieces(1, 0.7, s, one.list), nullptr);
    Crossings two({0, 3});
    EXPECT_EQ(nk_srf_iso_pieces(1, 2.5, s, two.list), nullptr);
    EXPECT_EQ(nk_srf_iso_pieces(1, 0.7, nullptr, two.list), nullptr);
    // The other direction: fixed u, pieces along v.
    Crossings along_v({0.25, 1.25});
    OwnedCurve out(nk_srf_iso_pieces(0, 1.2, s, along_v.list));
    auto p = pieces(out.curve);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->m, 2);
    EXPECT_DOUBLE_EQ(start_of(p[0]), 0.25);
    double a[3], b[3];
    nk_spline_locate(1.0, p[0]);
    nk_spline_eval_point(1.0, p[0], a);
    nk_srf_eval_point(1.2, 1.0, s, b);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12);
    nk_srf_free(&s);
}

TEST(TrimmedIso, KnotsAndRows) {
    nk_init();
    // A full-multiplicity interior u knot at 1 and v knot at 1.
    nk_surface* s =
        kt::make_surface(3, 3, 2, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 2}, kt::grid_points(7, 5, 3));
    ASSERT_NE(s, nullptr);
    // A piece between knots of full multiplicity keeps the surface's knots.
    Crossings c({1 + 4e-11, 2});
    OwnedCurve out(nk_srf_iso_pieces(1, 0.5, s, c.list));
    auto p = pieces(out.curve);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(start_of(p[0]), 1.0);
    EXPECT_EQ(end_of(p[0]), 2.0);
    EXPECT_EQ(nk_spline_count_spans(p[0]), 1);
    // v within 1e-10 of the full knot copies that row exactly.
    OwnedCurve row(nk_srf_iso_pieces(1, 1.0 - 5e-11, s, c.list));
    auto r = pieces(row.curve);
    ASSERT_EQ(r.size(), 1u);
    nk_srf_locate(1.5, 1.0, s);
    double q[3];
    nk_srf_eval_point(1.5, 1.0, s, q);
    double a[3];
    nk_spline_locate(1.5, r[0]);
    nk_spline_eval_point(1.5, r[0], a);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], q[k], 1e-14);
    // The last v knot from below: the top row.
    OwnedCurve top(nk_srf_iso_pieces(1, 2.0 - 5e-11, s, c.list));
    ASSERT_EQ(pieces(top.curve).size(), 1u);
    nk_spline_locate(1.5, pieces(top.curve)[0]);
    nk_spline_eval_point(1.5, pieces(top.curve)[0], a);
    nk_srf_eval_point(1.5, 2.0, s, q);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], q[k], 1e-14);
    nk_srf_free(&s);

    // Rational in v only: points of three coordinates, Cartesian.
    nk_surface* w = kt::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1},
                                     {{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}},
                                      {{0, 1, 1, 2}, {1, 1, 1, 2}, {2, 1, 1, 2}},
                                      {{0, 2, 0, 1}, {1, 2, 0, 1}, {2, 2, 0, 1}}},
                                     1, true);
    ASSERT_NE(w, nullptr);
    w->ratu = 0;  // the weights vary along v only
    Crossings all({0, 1});
    OwnedCurve vr(nk_srf_iso_pieces(1, 0.5, w, all.list));
    auto v = pieces(vr.curve);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]->rat, 0);
    double point[3], expect[3];
    nk_spline_eval_point(0.3, v[0], point);
    nk_srf_eval_point(0.3, 0.5, w, expect);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(point[k], expect[k], 1e-12);
    nk_srf_free(&w);
}

}  // namespace
}  // namespace trimmed_iso_test
