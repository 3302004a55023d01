/*
 * Tests curves, which are rings of splines over consecutive parameter intervals, and lists of such
 * curves. Helpers link hand-made or random splines into a ring, and the tests compare the kernel's
 * answers with fixed tables or with a plain linear search for the spline that should be evaluated.
 * A curve carries a stored form and a current spline, bs, so tests that alter a ring by hand also
 * have to reset what was remembered about it. Freeing a curve frees its splines, and freeing a
 * list frees its curves, which the heap scopes confirm.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace curve_test {
namespace {

using kt::make_spline;
using Points = std::vector<std::vector<double>>;

// The free works on a local void pointer, so the caller's own pointer has to be nulled separately.
template <typename T>
void release(T*& obj) {
    void* raw = obj;
    nk_ob_free(&raw);
    obj = nullptr;
}

// A curve over the given splines, linked into a ring in order.
nk_curve* ring(int dim, const std::vector<nk_spline*>& splines) {
    // The curve takes over the splines. A fresh spline must be linked to itself, because the last
    // spline is found as the prev of bs0, which for one spline is that spline. Each further one
    // goes between the last and bs0, so next follows the vector's order and the ring stays closed.
    nk_curve* c = nk_curve_new(dim);
    for (nk_spline* s : splines) {
        if (!c->bs0) {
            c->bs0 = s;
            continue;
        }
        nk_spline* last = c->bs0->prev;
        s->prev = last;
        s->next = c->bs0;
        last->next = s;
        c->bs0->prev = s;
    }
    c->nbs = static_cast<int>(splines.size());
    return c;
}

// A straight clamped segment of degree 1 from a to b over [t0, t1].
nk_spline* segment(double t0, double t1, std::vector<double> a, std::vector<double> b) {
    // Degree 1 on one interval needs just the two end knots and two control points. The dimension
    // is the length of a.
    return make_spline(static_cast<int>(a.size()), 1, {t0, t1}, {a, b});
}

// A chain of random clamped splines over consecutive domains, each starting
// where the previous one ends; closed chains end where they begin.
nk_curve* random_chain(std::mt19937_64& rng, int count, bool closed, int dim = 2) {
    std::uniform_real_distribution<double> coord(-3, 3), weight(0.5, 2), gap(0.2, 1.5);
    std::vector<nk_spline*> splines;
    double t = 0;
    std::vector<double> start(static_cast<std::size_t>(dim)), end(static_cast<std::size_t>(dim));
    for (auto& v : start) v = coord(rng);
    end = start;
    // Each pass makes one spline of degree 1 to 5 over one to three intervals. The parameter t and
    // the point end carry over to the next pass, so neighbours share the very same doubles and
    // join exactly.
    for (int i = 0; i < count; ++i) {
        int m = 1 + static_cast<int>(rng() % 5), n = 1 + static_cast<int>(rng() % 3);
        // Gives -1, 0 or 1: no weights for 0, coordinates already multiplied by the weight for -1,
        // and plain coordinates with a weight for 1.
        int rat = static_cast<int>(rng() % 3) - 1;
        std::vector<double> knots;
        // Together with the loops below this repeats both end knots m times. For m = 3 and n = 2
        // there are 3 + 1 + 3 = 7 knots and n + m = 5 control points.
        for (int k = 0; k < m - 1; ++k) knots.push_back(t);
        for (int k = 0; k <= n; ++k) {
            knots.push_back(t);
            // The last knot does not advance t, so t remains the end of this spline and the start
            // of the next.
            if (k < n) t += gap(rng);
        }
        for (int k = 0; k < m - 1; ++k) knots.push_back(t);
        Points pts(static_cast<std::size_t>(n + m));
        for (std::size_t j = 0; j < pts.size(); ++j) {
            std::vector<double> p(static_cast<std::size_t>(dim));
            for (auto& v : p) v = coord(rng);
            if (j == 0) p = end;
            if (j + 1 == pts.size() && closed && i == count - 1) p = start;
            if (rat != 0) {
                // End weights are 1, so the stored end coordinates are the same in both rational
                // forms and the next spline can start from them directly.
                double w = j == 0 || j + 1 == pts.size() ? 1.0 : weight(rng);
                if (rat == -1)
                    for (auto& v : p) v *= w;
                p.push_back(w);
            }
            pts[j] = p;
        }
        // Takes dim values only, which drops the weight of a rational point.
        end = std::vector<double>(pts.back().begin(), pts.back().begin() + dim);
        splines.push_back(make_spline(dim, m, knots, pts, rat));
    }
    return ring(dim, splines);
}

std::vector<double> spline_ends(nk_spline* s) {
    double d[2];
    nk_domain(s, d);
    return {d[0], d[1]};
}

TEST(Curves, RecordsAndSubs) {
    kt::HeapScope heap;
    nk_curve* empty = nk_curve_new(3);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(nk_class_id(empty), NK_CURVE);
    // A new curve has the same form value that nk_curve_form_reset stores, so its form has yet to
    // be worked out.
    EXPECT_EQ(empty->form, -2);
    EXPECT_EQ(empty->box, nullptr);
    EXPECT_EQ(empty->bs0, nullptr);
    EXPECT_EQ(empty->nbs, 0);
    EXPECT_EQ(nk_ob_copy(empty), nullptr) << "no splines to copy";
    release(empty);

    nk_spline* a = segment(0, 1, {0, 0}, {1, 0});
    nk_spline* b = segment(1, 2, {1, 0}, {1, 1});
    nk_spline* c3 = segment(2, 3, {1, 1}, {0, 1});
    nk_curve* c = ring(2, {a, b, c3});
    EXPECT_EQ(nk_ob_sub(c, 0), a);
    EXPECT_EQ(nk_ob_sub(c, -1), c3);
    EXPECT_EQ(nk_ob_sub(c, 2), c3);
    EXPECT_EQ(nk_ob_sub(c, 3), a) << "the ring wraps";
    EXPECT_EQ(nk_curve_count(c), 3);
    // An open chain (the ring cut after the last) answers null past its end.
    c3->next = nullptr;
    EXPECT_EQ(nk_ob_sub(c, 3), nullptr);
    // The ring is closed again before the curve goes into the list, which will later free it.
    c3->next = a;

    auto* list = static_cast<nk_crvs_list*>(nk_ob_new(NK_CRVS_LIST));
    nk_curve* others[2] = {ring(2, {segment(0, 1, {0, 0}, {1, 1})}),
                           ring(2, {segment(0, 2, {0, 0}, {2, 0})})};
    ASSERT_NE(nk_crvs_list_append(list, c), nullptr);
    for (auto* o : others) ASSERT_NE(nk_crvs_list_append(list, o), nullptr);
    EXPECT_EQ(list->n, 3);
    EXPECT_EQ(nk_ob_sub(list, -1), others[1]);
    // With three curves, 3 modulo 3 is 0, the first, and 7 modulo 3 is 1, the second.
    EXPECT_EQ(nk_ob_sub(list, 3), c);
    EXPECT_EQ(nk_ob_sub(list, 7), others[0]);
    EXPECT_EQ(nk_ob_dim(list), 2);
    // The list keeps no box of its own, so asking for one gives null and setting one fails.
    // nk_ob_get_box instead gathers the bounds from the curves: 2 comes from the last curve, 1
    // from the first two.
    EXPECT_EQ(nk_ob_box(list), nullptr);
    double lo[2], hi[2];
    EXPECT_EQ(nk_ob_set_box(list, lo, hi), -1);
    ASSERT_EQ(nk_ob_get_box(list, lo, hi), 0);
    EXPECT_EQ(hi[0], 2);
    EXPECT_EQ(hi[1], 1);
    EXPECT_EQ(nk_crvs_list_append(list, nullptr), nullptr);
    release(list);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(Curves, ChecksAndComparesAsATable) {
    // The message lookup finds its class through an object, so an empty curve serves.
    nk_curve* probe = nk_curve_new(1);
    EXPECT_STREQ(nk_message_text(probe, 12), "12: Neighboring bsplines not continuously parametrized.");
    EXPECT_STREQ(nk_message_text(probe, 1), "1: NK_CURVE object class record is corrupt.");
    release(probe);
    using Undo = std::function<void()>;
    struct Case {
        const char* name;
        int expected;
        std::function<nk_curve*()> build;
        std::function<Undo(nk_curve*)> mutate;
        int bs_index;  // the spline bs is left on, -1 unchecked
    };
    // An open chain of three sides of the unit square, running from (0, 0) by (1, 0) and (1, 1) to
    // (0, 1).
    auto three = [] {
        return ring(
            2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0}, {1, 1}), segment(2, 3, {1, 1}, {0, 1})});
    };
    auto none = [](nk_curve*) -> Undo { return [] {}; };
    // Static storage zeroes the record and lets a lambda without captures take its address.
    static nk_spline stray;
    Case cases[] = {
        {"valid", 0, three, none, -1},
        {"record", 1, three,
         [](nk_curve*) -> Undo {
             // This changes the class record shared by all curves, so the undo matters to later
             // cases too.
             nk_class_get(NK_CURVE)->parent = NK_POB2;
             return [] { nk_class_get(NK_CURVE)->parent = NK_POB1; };
         },
         -1},
        {"no bs0", 2, three,
         [](nk_curve* c) -> Undo {
             nk_spline* old = c->bs0;
             c->bs0 = nullptr;
             return [c, old] { c->bs0 = old; };
         },
         -1},
        {"nbs 0", 3, three,
         [](nk_curve* c) -> Undo {
             c->nbs = 0;
             return [c] { c->nbs = 3; };
         },
         -1},
        {"form 3", 4, three,
         [](nk_curve* c) -> Undo {
             c->form = 3;
             return [c] { c->form = -2; };
         },
         -1},
        {"bs0 without prev", 5, three,
         [](nk_curve* c) -> Undo {
             nk_spline* old = c->bs0->prev;
             c->bs0->prev = nullptr;
             return [c, old] { c->bs0->prev = old; };
         },
         -1},
        {"prev not pointing back", 6, three,
         [](nk_curve* c) -> Undo {
             nk_spline* last = c->bs0->prev;
             c->bs0->prev = last->prev;
             return [c, last] { c->bs0->prev = last; };
         },
         -1},
        {"no domain", 7, three,
         [](nk_curve* c) -> Undo {
             // The undo puts back the knot pointer but not the form, which does no harm since the
             // curve is freed right afterwards.
             c->form = 0;
             double* old = c->bs0->node0->t;
             c->bs0->node0->t = nullptr;
             return [c, old] { c->bs0->node0->t = old; };
         },
         -1},
        {"bad first spline", 8, three,
         [](nk_curve* c) -> Undo {
             c->bs0->dim = 0;
             return [c] { c->bs0->dim = 2; };
         },
         0},
        {"bad last spline", 9, three,
         [](nk_curve* c) -> Undo {
             c->bs0->prev->m = 0;
             return [c] { c->bs0->prev->m = 1; };
         },
         2},
        {"bad middle spline", 10, three,
         [](nk_curve* c) -> Undo {
             c->bs0->next->m = 0;
             return [c] { c->bs0->next->m = 1; };
         },
         1},
        {"dimension differs", 11, three,
         [](nk_curve* c) -> Undo {
             c->dim = 3;
             return [c] { c->dim = 2; };
         },
         0},
        {"gap in the parameters", 12,
         [] {
             // A stored form of 0 lets the junction tests run on the gap.
             nk_curve* c = ring(2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0}, {1, 1}),
                                    segment(2.5, 3, {1, 1}, {0, 1})});
             c->form = 0;
             return c;
         },
         none, 2},
        {"ring of two for nbs 3", 13,
         [] {
             // Walking three splines in a ring of two comes back to bs0 too early, which is what
             // 13 reports.
             return ring(2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0}, {1, 1})});
         },
         [](nk_curve* c) -> Undo {
             c->nbs = 3;
             return [c] { c->nbs = 2; };
         },
         -1},
        {"foreign bs", 14, three,
         [](nk_curve* c) -> Undo {
             c->bs = &stray;
             return [c] { c->bs = nullptr; };
         },
         -1},
    };
    kt::HeapScope heap;
    for (auto& c : cases) {
        nk_curve* curve = c.build();
        Undo undo = c.mutate(curve);
        EXPECT_EQ(nk_check(curve), c.expected) << c.name;
        if (c.bs_index >= 0) {
            // The check leaves bs on the spline it objected to. This is read before the undo,
            // while the damage is still in place.
            EXPECT_EQ(curve->bs, nk_ob_sub(curve, c.bs_index)) << c.name;
        }
        if (c.expected != 0) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(nk_class_get(NK_CURVE)->check_print(curve, 0), 100) << c.name;
            std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_NE(printed.find(nk_message_text(curve, c.expected)), std::string::npos)
                << c.name << printed;
            // The printing check carries on after the first finding and also reports 10 for a bad
            // end spline, whereas the plain check stops at 8 or 9.
            if (c.expected == 8 || c.expected == 9) {
                EXPECT_NE(printed.find(nk_message_text(curve, 10)), std::string::npos) << c.name << printed;
            }
        }
        undo();
        // Clears the spline the check stopped on.
        curve->bs = nullptr;
        release(curve);
    }
    EXPECT_TRUE(heap.heap.live.empty());

    // One spline: its domain, no junction tests; two such curves with
    // differing splines compare 505.
    nk_curve* one = ring(2, {segment(0, 1, {0, 0}, {1, 0})});
    nk_curve* other = ring(2, {segment(0, 1, {0, 0}, {1, 0.5})});
    double d[2];
    EXPECT_EQ(nk_domain(one, d), 0);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(nk_check(one), 0);
    EXPECT_EQ(nk_compare(one, other), 505);
    release(other);
    // Compare numbers of three-spline curves.
    nk_curve* x = three();
    nk_curve* y = three();
    EXPECT_EQ(nk_compare(x, y), 0);
    // A difference in the middle spline gives 507 and leaves bs on it, one in the last spline
    // gives 506, and the single-spline curves above gave 505. The value is put back in between so
    // that one difference exists at a time.
    y->bs0->next->noden->Pw[0] = 5;
    EXPECT_EQ(nk_compare(x, y), 507);
    EXPECT_EQ(x->bs, x->bs0->next);
    y->bs0->next->noden->Pw[0] = 1;
    y->bs0->prev->node0->Pw[1] = 7;
    EXPECT_EQ(nk_compare(x, y), 506);
    y->bs0->prev->node0->Pw[1] = 1;
    EXPECT_EQ(nk_compare(x, one), 503);
    // The curves still differ in the number of splines, so 501 shows that the dimension is
    // compared before the count.
    one->dim = 3;
    EXPECT_EQ(nk_compare(x, one), 501);
    one->dim = 2;
    // Same dimension and count as x, but the last spline returns to the start, so the forms differ
    // before any spline is compared.
    nk_curve* closed = ring(
        2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0}, {1, 1}), segment(2, 3, {1, 1}, {0, 0})});
    EXPECT_EQ(nk_compare(x, closed), 502);
    // Both counts claim one spline too many, and x's ring is cut after its third, so the walk
    // meets a null link.
    x->nbs = y->nbs = 4;
    x->bs0->prev->next = nullptr;
    EXPECT_EQ(nk_compare(x, y), 508);
    x->bs0->prev->next = x->bs0;
    x->nbs = y->nbs = -1;
    EXPECT_EQ(nk_compare(x, y), 504);
    // The counts must be right again before the curves are freed.
    x->nbs = y->nbs = 3;
    release(closed);
    release(one);
    release(x);
    release(y);
}

TEST(Curves, FormsAndEndPoints) {
    kt::HeapScope heap;
    // The parameters join at 1 but the points do not: one spline ends at (1, 0) and the next
    // starts at (1, 0.5).
    nk_curve* gap = ring(2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0.5}, {1, 1})});
    // The computation has to replace a stored value that claims an open or a closed curve.
    for (int stored : {0, 1}) {
        gap->form = stored;
        nk_curve_form_compute(gap);
        EXPECT_EQ(gap->form, -1) << stored;
    }
    double dd[2];
    EXPECT_EQ(nk_domain(gap, dd), -1) << "no domain for splines that do not join";
    release(gap);
    nk_curve* closed = ring(
        2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0}, {1, 1}), segment(2, 3, {1, 1}, {0, 0})});
    EXPECT_EQ(nk_curve_form(closed), 1);
    nk_curve* open = ring(2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0}, {1, 1})});
    EXPECT_EQ(nk_curve_form(open), 0);
    // A curve of one spline takes the form of that spline, here a path out to (1, 0) and back.
    nk_curve* single = ring(2, {make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {0, 0}})});
    EXPECT_EQ(nk_curve_form(single), nk_spline_form(single->bs0));
    // This triangle returns exactly to its start, yet with sides of about 1e-7 the expected form
    // is 0, not 1.
    nk_curve* tiny = ring(2, {segment(0, 1, {0, 0}, {1e-7, 0}), segment(1, 2, {1e-7, 0}, {1e-7, 1e-7}),
                              segment(2, 3, {1e-7, 1e-7}, {0, 0})});
    EXPECT_EQ(nk_curve_form(tiny), 0);
    double p[2];
    nk_curve_end_point(open, 1, p);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(nk_curve_end_point_rc(open, 0, p), 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(nk_curve_form_reset(open)->form, -2);
    release(tiny);
    release(single);
    release(open);
    release(closed);
    EXPECT_TRUE(heap.heap.live.empty());
}

// The spline the junction rule picks for (t, side) over consecutive domains,
// and the parameter it is evaluated at.
std::pair<nk_spline*, double> expected_pick(nk_curve* c, double t, int side, bool closed) {
    std::vector<nk_spline*> s;
    nk_spline* x = c->bs0;
    for (int i = 0; i < c->nbs; ++i, x = x->next) s.push_back(x);
    double e = spline_ends(s.front())[0], f = spline_ends(s.back())[1];
    // The tolerance is a fraction of the whole domain: over [0, 2] a parameter within 2e-10 of a
    // junction counts as on it.
    double b = std::fabs((f - e) * 1e-10);
    if (closed) nk_wrap_periodic(e, f, &t);
    // The search below stops at the first spline ending after t, or at the last one. A parameter
    // exactly on a junction therefore lands in the spline to its right.
    std::size_t r = 0;
    while (r + 1 < s.size() && spline_ends(s[r])[1] <= t) ++r;
    auto d = spline_ends(s[r]);
    // From the right, a parameter close to this spline's end belongs to the next one. At the end
    // of a closed curve it is the first spline at its own start e. The second comparison asks that
    // the end be nearer than the start, which decides the matter for splines shorter than the
    // tolerance.
    if (side >= 0 && std::fabs(t - d[1]) <= b && std::fabs(t - d[1]) < std::fabs(t - d[0])) {
        if (closed && std::fabs(t - f) <= b) return {s.front(), e};
        if (r + 1 < s.size()) return {s[r + 1], t};
    }
    // The mirror case. For splines over [0, 1] and [1, 2] and t = 1, the search gives the second
    // spline, and side -1 moves back to the first, still evaluated at 1.
    if (side < 0 && std::fabs(t - d[0]) <= b && std::fabs(t - d[0]) < std::fabs(t - d[1])) {
        if (closed && std::fabs(t - e) <= b) return {s.back(), f};
        if (r > 0) return {s[r - 1], t};
    }
    return {s[r], t};
}

TEST(Curves, EvaluationFollowsTheJunctionRule) {
    // A closed two-spline curve at its end from the right: bs0 at its start.
    nk_curve* two = ring(2, {segment(0, 1, {0, 0}, {1, 0}), segment(1, 2, {1, 0}, {0, 0})});
    double p[2], d1[2];
    double* out[2] = {p, d1};
    EXPECT_EQ(nk_eval1(2.0, two, 1, 1, out), 1);
    EXPECT_EQ(two->bs, two->bs0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(d1[0], 1) << "bs0's derivative";
    // The junction from the left: the first spline, answer 1.
    EXPECT_EQ(nk_eval1(1.0, two, -1, 1, out), 1);
    EXPECT_EQ(two->bs, two->bs0);
    EXPECT_EQ(d1[0], 1);
    EXPECT_EQ(nk_eval1(1.0, two, 1, 1, out), 1);
    EXPECT_EQ(two->bs, two->bs0->next);
    EXPECT_EQ(d1[0], -1);
    release(two);

    // The fixed seed makes a failing round repeatable.
    std::mt19937_64 rng(82);
    for (int round = 0; round < 40; ++round) {
        // Between 2 and 40 splines; odd rounds are closed.
        int count = 2 + static_cast<int>(rng() % 39);
        bool closed = round % 2 == 1;
        nk_curve* c = random_chain(rng, count, closed);
        ASSERT_EQ(nk_curve_form(c), closed ? 1 : 0) << round;
        ASSERT_EQ(nk_check(c), 0) << round;
        double d[2];
        ASSERT_EQ(nk_domain(c, d), 0);
        std::vector<double> params;
        std::uniform_real_distribution<double> any(d[0], d[1]);
        for (int i = 0; i < 20; ++i) params.push_back(any(rng));
        nk_spline* x = c->bs0;
        // Adds the exact end of each spline, which covers the inner junctions and the end of the
        // domain, where the choice of side matters.
        for (int i = 0; i < c->nbs; ++i, x = x->next) params.push_back(spline_ends(x)[1]);
        params.push_back(d[0]);
        for (double t : params)
            for (int side : {1, -1}) {
                double got[4][3], want[4][3];
                double* g[4] = {got[0], got[1], got[2], got[3]};
                double* w[4] = {want[0], want[1], want[2], want[3]};
                int r = nk_eval1(t, c, side, 3, g);
                ASSERT_GE(r, 0) << round << " t " << t;
                auto [spline, at] = expected_pick(c, t, side, closed);
                EXPECT_EQ(c->bs, spline) << round << " t " << t << " side " << side;
                // Evaluating the expected spline directly must give identical bits, so the curve
                // may add no rounding of its own. Comparing bits also tells 0 from -0.
                ASSERT_GE(nk_eval1(at, spline, side, 3, w), 0);
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < 2; ++k)
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[j][k]),
                                  std::bit_cast<std::uint64_t>(want[j][k]))
                            << round << " t " << t << " side " << side << " order " << j;
                if (closed) {
                    double again[4][3];
                    double* a[4] = {again[0], again[1], again[2], again[3]};
                    // One period further on, a closed curve must give the same point. The addition
                    // rounds the parameter, hence a tolerance here instead of equal bits.
                    ASSERT_GE(nk_eval1(t + (d[1] - d[0]), c, side, 0, a), 0);
                    for (int k = 0; k < 2; ++k) EXPECT_NEAR(again[0][k], got[0][k], 1e-12);
                }
            }
        release(c);
    }
}

// Every (t, side) against the junction rule's pick, bit for bit, in a
// shuffled order so that the previous call's spline is no guide.
void expect_picks(nk_curve* c, std::mt19937_64& rng, const std::string& what) {
    bool closed = nk_curve_form(c) == 1;
    double d[2];
    // A failing ASSERT leaves this helper but not the test that called it, which goes on with its
    // next step.
    ASSERT_EQ(nk_domain(c, d), 0) << what;
    const double b = std::fabs((d[1] - d[0]) * 1e-10);
    std::vector<double> params;
    std::uniform_real_distribution<double> any(d[0], d[1]);
    for (int i = 0; i < 300; ++i) params.push_back(any(rng));
    nk_spline* x = c->bs0;
    for (int i = 0; i < c->nbs; ++i, x = x->next) {
        double end = spline_ends(x)[1];
        // Around each spline end: the end itself, one representable step to either side, a third
        // of the tolerance, which still counts as on the junction, and twice the tolerance, which
        // does not. Around the ends of the domain some of these lie outside it, and evaluation
        // must still succeed.
        for (double t : {end, std::nextafter(end, -INFINITY), std::nextafter(end, INFINITY), end - b / 3,
                         end + b / 3, end - 2 * b, end + 2 * b})
            params.push_back(t);
    }
    std::shuffle(params.begin(), params.end(), rng);
    for (double t : params)
        for (int side : {1, -1}) {
            double got[2][3], want[2][3];
            double* g[2] = {got[0], got[1]};
            double* w[2] = {want[0], want[1]};
            ASSERT_GE(nk_eval1(t, c, side, 1, g), 0) << what << " t " << t;
            auto [spline, at] = expected_pick(c, t, side, closed);
            ASSERT_EQ(c->bs, spline) << what << " t " << t << " side " << side;
            ASSERT_GE(nk_eval1(at, spline, side, 1, w), 0);
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[j][k]),
                              std::bit_cast<std::uint64_t>(want[j][k]))
                        << what << " t " << t << " side " << side;
        }
}

// Long rings are searched through a table of their splines: the picks stay
// the junction rule's, with junctions nudged into gaps and overlaps of a few
// ulps, and after the ring is split, shortened or relinked under the table.
TEST(Curves, LongRingsPickWhatTheJunctionRulePicks) {
    kt::HeapScope heap;
    std::mt19937_64 rng(117);
    for (bool closed : {false, true}) {
        nk_curve* c = random_chain(rng, 240, closed);
        ASSERT_EQ(nk_check(c), 0);
        expect_picks(c, rng, "exact joins");
        // Starts a few ulps before or after the previous end (the shared
        // start double of each spline but the first).
        nk_spline* x = c->bs0->next;
        for (int i = 1; i < c->nbs; ++i, x = x->next) {
            // The repeated start knots share one double, so a single write moves them together and
            // the knots stay in order.
            double* t0 = x->node0->t;
            // From -3 to 3 steps: a positive value opens a gap after the previous end, a negative
            // one makes an overlap, and 0 keeps the exact join.
            int ulps = static_cast<int>(rng() % 7) - 3;
            for (; ulps > 0; --ulps) *t0 = std::nextafter(*t0, INFINITY);
            for (; ulps < 0; ++ulps) *t0 = std::nextafter(*t0, -INFINITY);
        }
        // The stored form was worked out before the knots moved, so it is discarded.
        nk_curve_form_reset(c);
        expect_picks(c, rng, "nudged joins");

        // Split: the spline split is freed and two made.
        double d[2];
        ASSERT_EQ(nk_domain(c, d), 0);
        // Cuts at 40 percent of the domain. Both pieces forget the stored form, because a piece of
        // a closed curve need not be closed.
        nk_curve* front = nk_curve_split(c, d[0] + 0.4 * (d[1] - d[0]));
        ASSERT_NE(front, nullptr);
        nk_curve_form_reset(c);
        nk_curve_form_reset(front);
        expect_picks(c, rng, "after a split");
        expect_picks(front, rng, "front of a split");
        release(front);

        // Shortened by hand: the last spline unlinked and freed.
        nk_spline* last = c->bs0->prev;
        last->prev->next = c->bs0;
        c->bs0->prev = last->prev;
        // Linked to itself, as a fresh spline is, the removed spline no longer refers to the ring
        // when it is freed.
        last->next = last->prev = last;
        nk_spline_free(&last);
        --c->nbs;
        nk_curve_form_reset(c);
        expect_picks(c, rng, "shortened");

        // A middle spline swapped for a copy by hand; the old record keeps
        // its links and stays alive, so nothing was freed.
        nk_spline* old = c->bs0;
        for (int i = 0; i < c->nbs / 2; ++i) old = old->next;
        nk_spline* copy = nk_spline_dup(old, nullptr, nullptr);
        ASSERT_NE(copy, nullptr);
        int w = copy->dim + (copy->rat != 0 ? 1 : 0);
        // Moves the copy's coordinates by 1 and leaves a weight alone, so evaluating the old
        // spline instead of the copy would show in the values. Nodes without a control point are
        // skipped.
        for (nk_snode* n = copy->node0; n; n = n->next)
            if (n->Pw)
                for (int k = 0; k < copy->dim && k < w; ++k) n->Pw[k] += 1.0;
        copy->prev = old->prev;
        copy->next = old->next;
        old->prev->next = copy;
        old->next->prev = copy;
        // bs may still point at the replaced spline. The form is not reset here: the moved copy no
        // longer meets its neighbours, and a curve whose splines do not join has no domain.
        c->bs = nullptr;
        expect_picks(c, rng, "swapped");
        // The old spline still points into the ring, so it is detached before it is freed.
        old->next = old->prev = old;
        nk_spline_free(&old);
        release(c);
    }
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Curves, KnotsBoxesTransformsAndTangentFallback) {
    kt::HeapScope heap;
    nk_curve* c =
        ring(2, {make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}}), segment(2, 3, {2, 0}, {2, 3})});
    double values[8];
    // The junction value 2 belongs to both splines but is listed once, which leaves four values.
    EXPECT_EQ(nk_ob_knots(c, values), 4);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(nk_ob_knot_count(c), 3);
    nk_box* b = nk_ob_box(c);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->max[1], 3);
    EXPECT_EQ(b->max[0], 2);
    const double t[2] = {1, 1}, center[2] = {0, 0}, n[2] = {1, 0};
    // Along the second axis the upper bound 3 becomes 4 and then 8. Along the first, the range 0
    // to 2 becomes 1 to 3, then 2 to 6, and after the reflection -6 to -2, which the recomputed
    // box shows.
    EXPECT_EQ(nk_ob_translate(c, t), 0);
    EXPECT_EQ(c->box->max[1], 4) << "translate moves the box";
    EXPECT_EQ(nk_ob_scale(c, center, 2), 0);
    EXPECT_EQ(c->box->max[1], 8) << "scale scales it";
    EXPECT_EQ(nk_ob_reflect(c, center, n), 0);
    EXPECT_GT(c->box->min[0], c->box->max[0]) << "reflect invalidates it";
    EXPECT_EQ(nk_ob_box(c)->min[0], -6);
    // An identity matrix, one row larger than the curve's dimension. The box is invalidated even
    // though no point moves.
    double m0[3] = {1, 0, 0}, m1[3] = {0, 1, 0}, m2[3] = {0, 0, 1};
    double* m[3] = {m0, m1, m2};
    EXPECT_EQ(nk_ob_transform(c, m), 0);
    EXPECT_GT(c->box->min[0], c->box->max[0]) << "transform invalidates it";
    release(c);

    // A first spline whose derivative vanishes at its start: a quadratic with
    // its first two control points equal.
    nk_curve* cusp =
        ring(2, {make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {0, 0}, {1, 1}}), segment(1, 2, {1, 1}, {2, 1})});
    double tangent[2];
    // With a zero first derivative the tangent has to come from elsewhere: the curve leaves along
    // (1, 1), whose unit vector has both components equal to the square root of one half.
    EXPECT_EQ(nk_eval1_tangent(0.0, cusp, tangent), 0);
    EXPECT_NEAR(tangent[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(tangent[1], std::sqrt(0.5), 1e-12);
    release(cusp);
    EXPECT_TRUE(heap.heap.live.empty());
}

// Uses EXPECT because ASSERT needs a function returning void; after a failed write the bytes
// produced so far are returned.
std::vector<unsigned char> written(void* obj) {
    kt::MemoryStream out;
    EXPECT_EQ(nk_ob_write(obj, &out), 0);
    return out.bytes;
}

// Builds stream bodies by chained calls. Numbers go out with the most significant byte first, so
// i32(2) appends 0, 0, 0, 2, and a tag includes its terminating zero.
struct Bytes {
    std::vector<unsigned char> data;
    Bytes& tag(const char* text) {
        data.insert(data.end(), text, text + std::strlen(text) + 1);
        return *this;
    }
    Bytes& i32(int v) {
        // The shifts work on an unsigned value, so negative numbers give their two's complement
        // bytes.
        auto u = static_cast<std::uint32_t>(v);
        for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<unsigned char>(u >> s));
        return *this;
    }
    Bytes& f64(double v) {
        auto u = std::bit_cast<std::uint64_t>(v);
        for (int s = 56; s >= 0; s -= 8) data.push_back(static_cast<unsigned char>(u >> s));
        return *this;
    }
    Bytes& append(const std::vector<unsigned char>& more) {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
};

TEST(Curves, StreamsAndFailures) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    std::mt19937_64 rng(5);
    nk_curve* c = random_chain(rng, 4, true);
    // With a box present, the box section is part of the round trip and of the truncated reads.
    nk_ob_box(c);
    std::vector<unsigned char> whole = written(c);
    kt::MemoryStream in;
    in.bytes = whole;
    auto* back = static_cast<nk_curve*>(nk_ob_read(&in));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nk_compare(c, back), 0);
    EXPECT_EQ(back->form, 1);
    ASSERT_NE(back->box, nullptr);
    EXPECT_EQ(back->box->max[0], c->box->max[0]);
    EXPECT_EQ(back->bs, back->bs0);
    // Writing the object just read must reproduce the bytes, which also covers fields that
    // nk_compare might pass over.
    EXPECT_EQ(written(back), whole);
    release(back);
    // The baseline is taken after the copy is freed and c is still alive. Refused reads must bring
    // the heap back to this number, not to zero.
    const std::size_t live = heap.heap.live.size();
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        kt::MemoryStream t;
        t.bytes = whole;
        t.limit = cut;
        EXPECT_EQ(nk_ob_read(&t), nullptr) << cut;
    }
    EXPECT_EQ(heap.heap.live.size(), live);

    // A list body 1, curve, 1, curve, 0 holds two curves.
    std::vector<unsigned char> curve_bytes = written(c);
    Bytes list_body;
    // A flag of 1 announces another curve and 0 ends the list, so the count is not stored but
    // follows from the flags.
    list_body.tag("NK_CRVS_LIST").i32(1).append(curve_bytes).i32(1).append(curve_bytes).i32(0);
    kt::MemoryStream lin;
    lin.bytes = list_body.data;
    auto* list = static_cast<nk_crvs_list*>(nk_ob_read(&lin));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 2);
    EXPECT_EQ(nk_check(list), 0);
    EXPECT_EQ(written(list), list_body.data);
    void* list_copy = nk_ob_copy(list);
    ASSERT_NE(list_copy, nullptr);
    EXPECT_EQ(nk_compare(list, list_copy), 0);
    release(list_copy);

    release(list);
    release(c);
    EXPECT_TRUE(heap.heap.live.empty());
}

// Each case with a counting heap of its own (the scopes do not nest).
TEST(Curves, BadBodiesAndFailingHooks) {
    kt::StreamScope hooks;
    std::mt19937_64 rng(5);
    // This curve is built and released outside the heap scopes opened below, so its blocks do not
    // belong to any of them.
    nk_curve* c = random_chain(rng, 4, true);
    nk_ob_box(c);
    std::vector<unsigned char> whole = written(c);
    // Bad bodies.
    std::vector<unsigned char> spline_bytes = written(c->bs0);
    std::vector<unsigned char> point_bytes;
    {
        void* point = nk_point_new(2, nullptr);
        point_bytes = written(point);
        release(point);
    }
    // A curve body holds the dimension, the form, the number of splines, the tagged splines and a
    // box count, where 0 means no box. The cases break one of these at a time or put an object of
    // the wrong class inside.
    struct Case {
        const char* name;
        Bytes body;
    } cases[] = {
        {"a point inside a curve", Bytes().tag("NK_CURVE").i32(2).i32(0).i32(1).append(point_bytes).i32(0)},
        {"a spline inside a list", Bytes().tag("NK_CRVS_LIST").i32(1).append(spline_bytes).i32(0)},
        {"nbs 0", Bytes().tag("NK_CURVE").i32(2).i32(0).i32(0).i32(0)},
        {"a spline of another dimension",
         Bytes().tag("NK_CURVE").i32(3).i32(0).i32(1).append(spline_bytes).i32(0)},
        {"form 3", Bytes().tag("NK_CURVE").i32(2).i32(3).i32(1).append(spline_bytes).i32(0)},
        {"box of the wrong count", Bytes().tag("NK_CURVE").i32(2).i32(0).i32(1).append(spline_bytes).i32(3)},
        {"list flag 2", Bytes().tag("NK_CRVS_LIST").i32(2)},
    };
    for (auto& k : cases) {
        kt::HeapScope inner;
        kt::MemoryStream t;
        t.bytes = k.body.data;
        EXPECT_EQ(nk_ob_read(&t), nullptr) << k.name;
        EXPECT_TRUE(inner.heap.live.empty()) << k.name;
    }

    // The hook failing at every allocation of copy and read: null, nothing left.
    for (long k = 1; k < 2000; ++k) {
        kt::HeapScope failing;
        // The same seed rebuilds an equal source inside the new scope, so the number of
        // allocations does not vary between passes.
        std::mt19937_64 again(5);
        nk_curve* source = random_chain(again, 4, true);
        failing.heap.fail_at = failing.heap.allocations + k;
        void* copy = nk_ob_copy(source);
        kt::MemoryStream t;
        t.bytes = whole;
        void* read = nk_ob_read(&t);
        // Must be worked out before fail_at is cleared, as the comparison needs its old value.
        bool reached = failing.heap.allocations >= failing.heap.fail_at;
        failing.heap.fail_at = 0;
        // A failure during the read leaves a complete copy behind, so either pointer may be set
        // and has to be freed.
        if (copy) release(copy);
        if (read) release(read);
        release(source);
        EXPECT_TRUE(failing.heap.live.empty()) << k;
        EXPECT_EQ(failing.heap.unknown_frees, 0) << k;
        if (!reached) break;
    }
    release(c);
}

TEST(Curves, ListChecksAndComparesAsATable) {
    kt::HeapScope heap;
    // Three curves of one segment each, ending at x = 1, 2 and 3. Two calls give equal lists that
    // share nothing.
    auto make = [] {
        auto* list = static_cast<nk_crvs_list*>(nk_ob_new(NK_CRVS_LIST));
        nk_crvs_list_append(list, ring(2, {segment(0, 1, {0, 0}, {1, 1})}));
        nk_crvs_list_append(list, ring(2, {segment(0, 1, {0, 0}, {2, 1})}));
        nk_crvs_list_append(list, ring(2, {segment(0, 1, {0, 0}, {3, 1})}));
        return list;
    };
    nk_crvs_list* a = make();
    nk_crvs_list* b = make();
    EXPECT_EQ(nk_check(a), 0);
    EXPECT_EQ(nk_compare(a, b), 0);
    static nk_crvs stray;
    struct Case {
        // The number expected from checking a and the one from comparing a with b under the same
        // damage. Comparing ignores the back link and the current position, so those cases give 0.
        int check, compare;
        std::function<std::function<void()>()> mutate;
    } cases[] = {
        {2, 501,
         [&] {
             a->n = -1;
             return std::function<void()>([&] { a->n = 3; });
         }},
        {5, 501,
         [&] {
             a->n = 4;
             return std::function<void()>([&] { a->n = 3; });
         }},
        {6, 502,
         [&] {
             a->crvs0->next->crv->nbs = 0;
             return std::function<void()>([&] { a->crvs0->next->crv->nbs = 1; });
         }},
        {7, 0,
         [&] {
             a->crvs0->prev = &stray;
             return std::function<void()>([&] { a->crvs0->prev = nullptr; });
         }},
        {8, 0,
         [&] {
             // With both counts at 2 the third curve is still linked. The check sees a last
             // element with a successor, while the comparison stops after two equal curves.
             a->n = b->n = 2;
             return std::function<void()>([&] { a->n = b->n = 3; });
         }},
        {9, 0,
         [&] {
             a->crvs = &stray;
             return std::function<void()>([&] { a->crvs = nullptr; });
         }},
    };
    for (auto& c : cases) {
        auto undo = c.mutate();
        EXPECT_EQ(nk_check(a), c.check);
        EXPECT_EQ(nk_compare(a, b), c.compare) << c.check;
        testing::internal::CaptureStderr();
        EXPECT_EQ(nk_class_get(NK_CRVS_LIST)->check_print(a, 1), 100);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(nk_message_text(a, c.check)),
                  std::string::npos);
        undo();
    }
    // Both counts claim four curves over chains of three, so the walk runs out in either argument
    // order.
    a->n = b->n = 4;
    EXPECT_EQ(nk_compare(a, b), 503);
    EXPECT_EQ(nk_compare(b, a), 503);
    a->n = b->n = 3;
    auto* empty = static_cast<nk_crvs_list*>(nk_ob_new(NK_CRVS_LIST));
    // A list with n = 0 must have neither a first nor a current element; setting one at a time
    // separates the answers 3 and 4. The pointers are nulled again because stray is not a heap
    // block.
    empty->crvs0 = &stray;
    EXPECT_EQ(nk_check(empty), 3);
    empty->crvs0 = nullptr;
    empty->crvs = &stray;
    EXPECT_EQ(nk_check(empty), 4);
    empty->crvs = nullptr;
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(empty, 1), 0);
        EXPECT_NE(capture.text().find("->n                 0\n"), std::string::npos) << capture.text();
    }
    release(empty);
    release(a);
    release(b);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Curves, ListBoxOfAWideCurve) {
    kt::HeapScope heap;
    // The list takes the dimension of its widest curve, so the bounds arrays need 20 entries. The
    // last coordinate runs from 0 to 7 on the wide curve alone, so its bounds cannot come from the
    // 2-D one.
    std::vector<double> a(20, 0.0), b(20, 1.0);
    b[19] = 7;
    auto* list = static_cast<nk_crvs_list*>(nk_ob_new(NK_CRVS_LIST));
    nk_crvs_list_append(list, ring(2, {segment(0, 1, {0, 0}, {1, 1})}));
    nk_crvs_list_append(list, ring(20, {segment(0, 1, a, b)}));
    double lo[20], hi[20];
    ASSERT_EQ(nk_ob_dim(list), 20);
    ASSERT_EQ(nk_ob_get_box(list, lo, hi), 0);
    EXPECT_EQ(hi[19], 7);
    EXPECT_EQ(lo[19], 0);
    release(list);
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
}  // namespace curve_test
