/*
 * Checks surface point and derivative evaluation against a tensor Cox-de Boor reference, closed
 * formulas and evaluators with known output. Derivatives come as a triangle of orders, v order
 * outside and u order inside; Grid builds its slots and pointers in that order, and the evaluators
 * here count by it. nk_srf_eval_derivs works on the patch that nk_srf_locate left in the surface's
 * node field, so the locate call comes first, while nk_srf_eval_point is called directly. The last
 * test swaps global memory hooks and puts them back.
 */
#include "SurfaceSupport.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Net = std::vector<std::vector<std::vector<double>>>;
using Vec = std::vector<double>;

using kt::surface_reference;

// Evaluates with ku = kv = k through nk_srf_eval_at into a full grid.
struct Grid {
    // Lists the orders (i, j) with i at most min(du, m - j), where m is the larger of du and dv.
    // Grid(2, 2) gives (0,0), (1,0), (2,0), (0,1), (1,1), (0,2), so Suu is slot 2 and Sv slot 3.
    Grid(int du, int dv) {
        int m = std::max(du, dv);
        for (int j = 0; j <= dv; ++j)
            for (int i = 0; i <= std::min(du, m - j); ++i) index.push_back({i, j});
        // ptrs will point into these buffers, so a slot must not be resized afterwards, and a
        // copied Grid would still write into the original.
        vecs.assign(index.size(), Vec(4, 0.0));
        ptrs.resize(index.size());
        for (std::size_t s = 0; s < index.size(); ++s) ptrs[s] = vecs[s].data();
    }
    std::vector<std::pair<int, int>> index;
    std::vector<Vec> vecs;
    std::vector<double*> ptrs;
};

struct Shape {
    Vec uk, vk;
    Net P;
    nk_surface* s = nullptr;
};

// Builds the 2p + n - 1 knots of n spans of degree p; the domain runs from index p - 1 to p + n -
// 1. Kind 0 repeats each end knot p times, kind 1 takes random steps throughout and kind 2 unit
// steps. For p = 2, n = 3, kind 0 yields 0, 0, a, b, c, c.
Vec knots(int p, int n, int kind, std::mt19937& rng) {
    std::uniform_real_distribution<double> step(0.5, 1.5);
    Vec k;
    double t = 0;
    for (int i = 0; i < 2 * p + n - 1; ++i) {
        k.push_back(t);
        bool flat = kind == 0 && (i < p - 1 || i >= p + n - 1);
        if (!flat) t += kind == 2 ? 1.0 : step(rng);
    }
    // A knot of multiplicity two inside clamped nets with room for it.
    return k;
}

TEST(SurfaceEval, MatchesTensorCoxDeBoor) {
    std::mt19937 rng(85);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int mu = 1; mu <= 5; ++mu)
        for (int mv = 1; mv <= 5; ++mv)
            for (int rat : {0, 1, -1})
                for (int kind : {0, 1, 2}) {
                    const int nu = 3, nv = 2, dim = 3;
                    Vec uk = knots(mu, nu, kind, rng), vk = knots(mv, nv, kind, rng);
                    Net P = kt::grid_points(mu + nu, mv + nv, dim, rat);
                    nk_surface* s = kt::make_surface(dim, mu, mv, uk, vk, P, rat);
                    ASSERT_NE(s, nullptr);
                    std::vector<std::pair<double, double>> params{
                        {uk[mu - 1], vk[mv - 1]}, {uk[mu], vk[mv]}, {uk[mu + nu - 1], vk[mv + nv - 1]}};
                    for (int r = 0; r < 3; ++r) {
                        double a = unit(rng), b = unit(rng);
                        params.push_back({uk[mu - 1] + a * (uk[mu + nu - 1] - uk[mu - 1]),
                                          vk[mv - 1] + b * (vk[mv + nv - 1] - vk[mv - 1])});
                    }
                    const int k = 4;
                    for (auto [u, v] : params) {
                        // A grid chain of the pointer layout through the pointer-array path.
                        Grid g(k, k);
                        // The patch located here also supplies the last two arguments of the
                        // reference, because at a knot the higher derivatives can differ between
                        // the two adjoining spans.
                        nk_srf_locate(u, v, s);
                        nk_srf_eval_derivs(u, v, k, k, s, g.ptrs.data());
                        auto ref = surface_reference(dim, mu, mv, uk, vk, P, rat, u, v, k, k, *s->node->u,
                                                     *s->node->v);
                        for (std::size_t o = 0; o < g.index.size(); ++o) {
                            auto [i, j] = g.index[o];
                            // The tolerance grows with the largest coordinate but stays at 1e-11
                            // or above: a derivative of size 500 may be off by 5e-9.
                            double scale = 1.0;
                            for (int c = 0; c < dim; ++c) scale = std::max(scale, std::fabs(ref[i][j][c]));
                            for (int c = 0; c < dim; ++c)
                                ASSERT_NEAR(g.vecs[o][c], ref[i][j][c], 1e-11 * scale)
                                    << "degrees " << mu << "x" << mv << " rat " << rat << " kind " << kind
                                    << " at " << u << "," << v << " output " << i << "," << j;
                            // A polynomial has no derivative above its degree, and the result must
                            // be exactly zero, not just small. A rational quotient can keep such
                            // derivatives, so it is left out.
                            if (rat == 0 && (i > mu || j > mv)) {
                                for (int c = 0; c < dim; ++c) ASSERT_EQ(g.vecs[o][c], 0.0);
                            }
                        }
                    }
                    nk_srf_free(&s);
                }
}

// The fixed bicubic of the layout, wrap and mirror cases.
nk_surface* bicubic(int rat = 0) {
    // Eight u knots at degree 3 mean three unit spans over [0, 3] and six control points; seven v
    // knots mean two spans and five points.
    Vec uk{0, 0, 0, 1, 2, 3, 3, 3}, vk{0, 0, 0, 1, 2, 2, 2};
    return kt::make_surface(3, 3, 3, uk, vk, kt::grid_points(6, 5, 3, rat), rat);
}

TEST(SurfaceEval, OrdersTwoFillInVOuterUInnerOrder) {
    nk_surface* s = bicubic(1);
    const double u = 1.3, v = 0.6;
    Vec out[6];
    double* ptr[6];
    for (int i = 0; i < 6; ++i) out[i].assign(3, 0.0), ptr[i] = out[i].data();
    nk_srf_locate(u, v, s);
    nk_srf_eval_derivs(u, v, 2, 2, s, ptr);
    Vec uk{0, 0, 0, 1, 2, 3, 3, 3}, vk{0, 0, 0, 1, 2, 2, 2};
    auto ref = surface_reference(3, 3, 3, uk, vk, kt::grid_points(6, 5, 3, 1), 1, u, v, 2, 2);
    const std::pair<int, int> order[6] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}};
    for (int o = 0; o < 6; ++o)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[o][c], ref[order[o].first][order[o].second][c], 1e-11);
    // Unequal orders keep the same layout: (2, 1) is S, Su, Suu, Sv, Suv.
    double* five[5];
    // With du = 2 and dv = 1 the bound min(2, 2 - j) gives three u orders for j = 0 and two for j
    // = 1, the same as the first five slots above. The located patch is still current.
    Vec got[5];
    for (int i = 0; i < 5; ++i) got[i].assign(3, 0.0), five[i] = got[i].data();
    nk_srf_eval_derivs(u, v, 2, 1, s, five);
    for (int o = 0; o < 5; ++o)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[o][c], out[o][c], 1e-12);
    nk_srf_free(&s);
}

TEST(SurfaceEval, MidSpanAndPeriodicWrapAgree) {
    nk_surface* s = bicubic();
    // The exact middle uses mirrored data; its neighbours forward data.
    double p[3], lo[3], hi[3];
    nk_srf_eval_point(1.5, 0.5, s, p);
    nk_srf_eval_point(1.5 - 1e-9, 0.5, s, lo);
    nk_srf_eval_point(1.5 + 1e-9, 0.5, s, hi);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(p[c], lo[c], 1e-8);
        EXPECT_NEAR(p[c], hi[c], 1e-8);
    }
    // Marking both directions as closed makes outside parameters wrap by the domain's length: 3.7
    // returns to 0.7 and -0.8 to 1.2, so both calls must answer 1 and agree.
    s->formu = 2;
    s->formv = 1;
    Grid a(2, 2), b(2, 2);
    std::vector<nk_srf_node> na(6), nb(6);
    // The helper is given S, Su, Sv, Suu, Suv, Svv while Grid slots run S, Su, Suu, Sv, Suv, Svv,
    // hence index 3 ahead of index 2, for nodes and pointers alike.
    nk_deriv_grid2(&na[0], &na[1], &na[3], &na[2], &na[4], &na[5], a.ptrs[0], a.ptrs[1], a.ptrs[3], a.ptrs[2],
                   a.ptrs[4], a.ptrs[5]);
    nk_deriv_grid2(&nb[0], &nb[1], &nb[3], &nb[2], &nb[4], &nb[5], b.ptrs[0], b.ptrs[1], b.ptrs[3], b.ptrs[2],
                   b.ptrs[4], b.ptrs[5]);
    EXPECT_EQ(nk_srf_eval_at(0.7, 1.2, 2, 2, s, &na[0]), 1);
    EXPECT_EQ(nk_srf_eval_at(0.7 + 3.0, 1.2 - 2.0, 2, 2, s, &nb[0]), 1);
    for (int o = 0; o < 6; ++o)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.vecs[o][c], b.vecs[o][c], 1e-12) << o;
    nk_srf_free(&s);
}

TEST(SurfaceEval, LocateAnswersInsideAndKeepsNearestPatch) {
    nk_surface* s = bicubic();
    struct Case {
        double u, v;
        int inside;
        double ua, va;
    } cases[] = {// A knot met from below ends the span on its left, from above starts the one on its right.
                 {0.0, 0.0, 1, 0, 0}, {1.0, 0.5, 1, 0, 0}, {3.0, 2.0, 1, 2, 1}, {2.5, 1.5, 1, 2, 1},
                 {1.0, 1.0, 1, 1, 1}, {-1, 0.5, 0, 0, 0},  {4.0, 2.5, 0, 2, 1}};
    // The order of the cases matters, since the answer at a knot depends on the patch the previous
    // call left. After (0, 0), u = 1 stays in span [0, 1]; after (2.5, 1.5) it is reached from
    // above and gives [1, 2].
    for (const Case& c : cases) {
        EXPECT_EQ(nk_srf_locate(c.u, c.v, s), c.inside) << c.u << "," << c.v;
        EXPECT_EQ(*s->node->u, c.ua);
        EXPECT_EQ(*s->node->v, c.va);
        EXPECT_GT(*s->node->unext->u, *s->node->u);
        EXPECT_GT(*s->node->vnext->v, *s->node->v);
    }
    nk_srf_free(&s);
}

// A custom evaluator writing fixed values: output (i, j) = (10 i + j + 1) * (1, 2, 3).
int evaluator_calls = 0;
// The slot counter moves on even past a null pointer, so skipped outputs do not shift the later
// ones. Slot 4, order (1, 1), receives 12, 24, 36.
int fixed_evaluator(double, double, int du, int dv, nk_surface*, double** out) {
    ++evaluator_calls;
    int m = std::max(du, dv), slot = 0;
    for (int j = 0; j <= dv; ++j)
        for (int i = 0; i <= std::min(du, m - j); ++i, ++slot)
            if (out[slot])
                for (int c = 0; c < 3; ++c) out[slot][c] = (10.0 * i + j + 1) * (c + 1);
    return 0;
}

void attach(nk_surface* s, nk_srf_evaluate_fn fn) {
    nk_evaluator* e = nk_evaluator_new(s, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    // The cast only stores the pointer; it has to be cast back to nk_srf_evaluate_fn before it is
    // called.
    e->ops[1] = reinterpret_cast<nk_evaluator_fn>(fn);
    ASSERT_EQ(nk_attr_add(&s->attrs, e, NK_ATTR_SRF_EVALUATOR, sizeof(nk_evaluator), 0), 1);
}

TEST(SurfaceEval, CustomEvaluatorAloneAndPowerPatchScaling) {
    nk_surface* s = bicubic();
    attach(s, fixed_evaluator);
    double p[3];
    evaluator_calls = 0;
    nk_srf_eval_point(1.2, 0.3, s, p);
    EXPECT_EQ(evaluator_calls, 1);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[2], 3.0);
    nk_srf_free(&s);

    // A unit-parameter patch with its u range set to [2, 4]. The evaluator's derivatives are taken
    // per knot unit, so each u order is multiplied by the width 2: Suu goes from 21 to 84, Suv
    // from 12 to 24.
    nk_surface* q = nk_srf_new_single(3, NK_SRF_POWER01, 2, 2, 0, 0, 0, 0);
    *q->node0->u = 2.0, *q->noden->u = 4.0;
    attach(q, fixed_evaluator);
    Grid g(2, 2);
    std::vector<nk_srf_node> n(6);
    nk_deriv_grid2(&n[0], &n[1], &n[3], &n[2], &n[4], &n[5], g.ptrs[0], g.ptrs[1], g.ptrs[3], g.ptrs[2],
                   g.ptrs[4], g.ptrs[5]);
    nk_srf_eval_power(0.5, 0.5, 2, 2, q, &n[0]);
    // Outputs in v-outer order: S, Su, Suu, Sv, Suv, Svv.
    EXPECT_EQ(g.vecs[1][0], 2.0 * 11.0);  // Su: twice the evaluator's
    EXPECT_EQ(g.vecs[2][0], 4.0 * 21.0);  // Suu: four times
    EXPECT_EQ(g.vecs[4][0], 2.0 * 12.0);  // Suv: twice
    EXPECT_EQ(g.vecs[3][0], 2.0);         // Sv: v range of width 1
    nk_srf_free(&q);
}

TEST(SurfaceEval, BilinearOutsideReturnsZeroAndExtrapolates) {
    Vec uk{0, 1}, vk{0, 2};
    // Rows run in v and points within a row in u, so with these knots S(u, v) = (u, v, 0) and the
    // expected coordinates are the parameters themselves.
    Net P{{{0, 0, 0}, {1, 0, 0}}, {{0, 2, 0}, {1, 2, 0}}};
    nk_surface* s = kt::make_surface(3, 1, 1, uk, vk, P);
    s->stype = NK_SRF_PLANE;
    double p[3] = {9, 9, 9};
    EXPECT_EQ(nk_srf_eval_point(1.5, 1.0, s, p), 0);
    EXPECT_DOUBLE_EQ(p[0], 1.5);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
    EXPECT_EQ(nk_srf_eval_point(1.0 + 1e-11, 2.0, s, p), 1);
    nk_srf_free(&s);
}

TEST(SurfaceEval, PowerFormPatchPolynomialAndRational) {
    // P(s, t) = (1 + 2 s + 3 t + 4 s t, s, t) over knots [1, 3] x [0, 2], type 101.
    nk_surface* s = nk_srf_new_single(3, NK_SRF_POWER, 1, 1, 0, 0, 0, 0);
    *s->node0->u = 1, *s->noden->u = 3, *s->node0->v = 0, *s->noden->v = 2;
    // Coefficients of s^i t^j, not control points: T[0][1] = (3, 0, 1) adds 3t to x and t to z.
    // They go into the node i steps along unext and j along vnext.
    double T[2][2][3] = {{{1, 0, 0}, {3, 0, 1}}, {{2, 1, 0}, {4, 0, 0}}};  // T[i][j]
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            nk_srf_node* n = i ? s->node0->unext : s->node0;
            if (j) n = n->vnext;
            for (int c = 0; c < 3; ++c) n->Pw[c] = T[i][j][c];
        }
    Grid g(2, 2);
    std::vector<nk_srf_node> n(6);
    nk_deriv_grid2(&n[0], &n[1], &n[3], &n[2], &n[4], &n[5], g.ptrs[0], g.ptrs[1], g.ptrs[3], g.ptrs[2],
                   g.ptrs[4], g.ptrs[5]);
    // This type takes knot parameters, here the middles of [1, 3] and [0, 2]. Each derivative
    // order divides by the width 2, so Suv = 4 / (2 * 2) = 1.
    nk_srf_eval_power(2.0, 1.0, 2, 2, s, &n[0]);  // s = t = 0.5
    EXPECT_DOUBLE_EQ(g.vecs[0][0], 1 + 1 + 1.5 + 1);
    EXPECT_DOUBLE_EQ(g.vecs[1][0], (2 + 4 * 0.5) / 2.0);  // d/du = d/ds / 2
    EXPECT_EQ(g.vecs[2][0], 0.0);
    EXPECT_DOUBLE_EQ(g.vecs[4][0], 4.0 / 4.0);

    // Rational: weights 1 + s homogeneous (x = s w), unequal weights give Suu != 0.
    nk_surface* r = nk_srf_new_single(1, NK_SRF_POWER01, 1, 1, -1, -1, 0, 0);
    double W[2][2][2] = {{{0, 1}, {0, 0}}, {{1, 1}, {0, 0}}};  // x·w = s, w = 1 + s
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            nk_srf_node* m = i ? r->node0->unext : r->node0;
            if (j) m = m->vnext;
            m->Pw[0] = W[i][j][0], m->Pw[1] = W[i][j][1];
        }
    Grid h(2, 2);
    std::vector<nk_srf_node> nh(6);
    nk_deriv_grid2(&nh[0], &nh[1], &nh[3], &nh[2], &nh[4], &nh[5], h.ptrs[0], h.ptrs[1], h.ptrs[3], h.ptrs[2],
                   h.ptrs[4], h.ptrs[5]);
    // At s = 0.25 the expected values are 0.2, 0.64 and -1.024. The second derivative survives
    // although the degree is 1, because of the division by the weight.
    const double x = 0.25;
    nk_srf_eval_power(x, 0.3, 2, 2, r, &nh[0]);
    // f = s / (1 + s): f' = 1/(1+s)^2, f'' = -2/(1+s)^3.
    EXPECT_NEAR(h.vecs[0][0], x / (1 + x), 1e-15);
    EXPECT_NEAR(h.vecs[1][0], 1 / std::pow(1 + x, 2), 1e-15);
    EXPECT_NEAR(h.vecs[2][0], -2 / std::pow(1 + x, 3), 1e-15);
    EXPECT_NE(h.vecs[2][0], 0.0);
    nk_srf_free(&s);
    nk_srf_free(&r);
}

// Scratch above 64 KiB comes from the temporary hook and goes back.
int temp_allocs = 0, temp_frees = 0;
nk_temp_alloc_fn old_alloc;
nk_temp_free_fn old_free;
void* counting_alloc(nk_temp_block** list, std::size_t bytes) {
    ++temp_allocs;
    return old_alloc(list, bytes);
}
void counting_free(nk_temp_block** list) {
    ++temp_frees;
    old_free(list);
}

TEST(SurfaceEval, LargeScratchGoesThroughTheTemporaryHook) {
    // Degree 40 with one span takes 41 x 41 control points and, at order 40, 861 outputs, so the
    // working storage is far larger than a bicubic's.
    const int p = 40;
    Vec uk, vk;
    for (int i = 0; i < 2 * p; ++i) uk.push_back(i < p ? 0 : 1);
    vk = uk;
    nk_surface* s = kt::make_surface(3, p, p, uk, vk, kt::grid_points(p + 1, p + 1, 3, 0));
    // The counting functions forward to these saved hooks, so saving has to come before
    // installing.
    old_alloc = nk_temp_alloc_hook, old_free = nk_temp_free_hook;
    nk_temp_alloc_hook = counting_alloc, nk_temp_free_hook = counting_free;
    Grid g(p, p);
    nk_srf_locate(0.4, 0.6, s);
    nk_srf_eval_derivs(0.4, 0.6, p, p, s, g.ptrs.data());
    nk_temp_alloc_hook = old_alloc, nk_temp_free_hook = old_free;
    EXPECT_GE(temp_allocs, 1);
    EXPECT_GE(temp_frees, 1);
    // A bicubic stays on the stack.
    temp_allocs = 0;
    nk_temp_alloc_hook = counting_alloc;
    nk_surface* b = bicubic();
    double pt[3];
    nk_srf_eval_point(1, 1, b, pt);
    nk_temp_alloc_hook = old_alloc;
    EXPECT_EQ(temp_allocs, 0);
    auto ref = surface_reference(3, p, p, uk, vk, kt::grid_points(p + 1, p + 1, 3, 0), 0, 0.4, 0.6, 1, 1);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.vecs[0][c], ref[0][0][c], 1e-9);
    nk_srf_free(&s);
    nk_srf_free(&b);
}

}  // namespace
