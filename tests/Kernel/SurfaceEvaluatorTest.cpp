// Surfaces whose geometry comes from a client evaluator: refresh, split and
// iso-curves that evaluate through the surface; forms and corner frames.

#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// d^i/du^i d^j/dv^j of (u + 0.1 v^2, v + 0.2 u v, sin u cos v).
void field(double u, double v, int i, int j, double* out) {
    const double x[] = {u + 0.1 * v * v, 1.0, 0.2 * v, 0.0, 0.2};  // (0,0) (1,0) (0,1) (1,1) (0,2)
    const double y[] = {v + 0.2 * u * v, 0.2 * v, 1.0 + 0.2 * u, 0.2, 0.0};
    // An order missing from the table stays at -1 and yields zero for x and y, which is exact: x
    // ends at v squared and y at u v, so no further derivative survives.
    int k = -1;
    if (i == 0 && j == 0)
        k = 0;
    else if (i == 1 && j == 0)
        k = 1;
    else if (i == 0 && j == 1)
        k = 2;
    else if (i == 1 && j == 1)
        k = 3;
    else if (i == 0 && j == 2)
        k = 4;
    out[0] = k < 0 ? 0.0 : x[k];
    out[1] = k < 0 ? 0.0 : y[k];
    // Each derivative order advances the phase by a quarter turn, so one expression covers them
    // all: i = 1 turns sin u into cos u, and j = 2 turns cos v into -cos v.
    out[2] = std::sin(u + i * kHalfPi) * std::cos(v + j * kHalfPi);
}

int field_evaluator(double u, double v, int du, int dv, nk_surface*, double** out) {
    const int m = std::max(du, dv);
    int slot = 0;
    for (int j = 0; j <= dv; ++j)
        for (int i = 0; i <= std::min(du, m - j); ++i, ++slot)
            if (out[slot]) field(u, v, i, j, out[slot]);
    return 0;
}

int g_releases = 0;
// Receives the address of the record pointer and frees just the client data, with the size it was
// allocated with; the record itself goes with the surface's attribute.
void counting_release(void** slot) {
    ++g_releases;
    auto* record = static_cast<nk_evaluator*>(*slot);
    nk_free_hook(&record->client, sizeof(int));
}

// Installs the field evaluator with client data that its release frees.
nk_evaluator* install(nk_surface* s) {
    // Taken from the kernel's allocation hook so that HeapScope sees the block and a missed
    // release shows up as live memory.
    void* client = nk_malloc_hook(sizeof(int));
    nk_evaluator* e = nk_evaluator_new(s, 0, 0, 0, nullptr, client, nullptr,
                                       reinterpret_cast<nk_evaluator_fn>(counting_release));
    e->ops[1] = reinterpret_cast<nk_evaluator_fn>(field_evaluator);
    nk_attr_add(&s->attrs, e, NK_ATTR_SRF_EVALUATOR, sizeof(nk_evaluator), 0);
    return e;
}

nk_evaluator* record_of(nk_surface* s) {
    return static_cast<nk_evaluator*>(nk_attr_find(&s->attrs, NK_ATTR_SRF_EVALUATOR));
}

// Every control point equals the field at its knots.
void expect_refreshed(const nk_surface* s) {
    // The count guards against a cut-off chain that would skip comparisons: degree 2 in both
    // directions with two u spans and one v span gives 4 x 3 = 12 points.
    int count = 0;
    for (const nk_srf_node* row = s->node0; row; row = row->vnext)
        for (const nk_srf_node* n = row; n; n = n->unext, ++count) {
            double f[3];
            field(*n->u, *n->v, 0, 0, f);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(n->Pw[k], f[k], 1e-15) << *n->u << " " << *n->v;
        }
    EXPECT_EQ(count, (s->mu + s->nu) * (s->mv + s->nv));
    EXPECT_EQ(s->stype, 0);
}

TEST(SurfaceEvaluator, RefreshTakesTheEvaluatorsPoints) {
    // The scope has to open before the first allocation, so that the last check covers everything
    // the surface and its evaluator took.
    kt::HeapScope scope;
    g_releases = 0;
    nk_surface* s = kt::make_surface(3, 2, 2, {0, 0, 0.5, 1, 1}, {0, 0, 1, 1}, kt::grid_points(4, 3, 3));
    ASSERT_NE(s, nullptr);
    install(s);
    // Stale shape data set on purpose: the refresh replaces the net, so a Bezier mark or pole
    // flags describing the old one must come back as 0.
    s->stype = NK_SRF_BEZIER;
    s->poleu = s->polev = 3;
    nk_srf_evaluator_refresh(s);
    expect_refreshed(s);
    EXPECT_EQ(s->poleu, 0);
    EXPECT_EQ(s->polev, 0);
    EXPECT_EQ(s->formu, 0);
    EXPECT_EQ(s->formv, 0);
    // The box came from samples of the field, not from the old net.
    ASSERT_NE(s->box, nullptr);
    // The largest x of the field on the unit square is at u = v = 1, which gives 1 + 0.1 = 1.1.
    EXPECT_NEAR(s->box->max[0], 1.1, 1e-5);
    nk_srf_free(&s);
    EXPECT_EQ(g_releases, 1);
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(SurfaceEvaluator, SplitClonesTheSourceAndRefreshesBoth) {
    kt::HeapScope scope;
    g_releases = 0;
    for (int direction : {0, 1}) {
        nk_surface* original =
            kt::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, kt::grid_points(3, 3, 3));
        nk_surface* patch = kt::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, kt::grid_points(3, 3, 3));
        // An empty patch of the same degrees that receives the part below 0.4, while patch itself
        // keeps the part above.
        nk_surface* lower = nk_srf_new_single(3, 0, 2, 2, 0, 0, 0, 0);
        ASSERT_TRUE(original && patch && lower);
        nk_evaluator* e = install(original);
        // The patch holds a copy: the split's clone must still name the original.
        ASSERT_EQ(nk_srf_evaluator_copy(original, patch, 0), 0);
        if (direction == 1)
            nk_srf_patch_split_v(patch, 0.4, lower);
        else
            nk_srf_patch_split_u(patch, 0.4, lower);
        ASSERT_NE(record_of(lower), nullptr);
        // A clone of a clone names the first record, and the client pointer is shared, not
        // duplicated. Only the original's release may free it, and the original is freed last.
        EXPECT_EQ(record_of(lower)->source, e);
        EXPECT_EQ(record_of(lower)->client, e->client);
        EXPECT_EQ(record_of(patch)->source, e);
        const double lo_end = direction == 1 ? *lower->noden->v : *lower->noden->u;
        const double hi_start = direction == 1 ? *patch->node0->v : *patch->node0->u;
        EXPECT_EQ(lo_end, 0.4);
        EXPECT_EQ(hi_start, 0.4);
        expect_refreshed(lower);
        expect_refreshed(patch);
        nk_srf_free(&lower);
        nk_srf_free(&patch);
        // The release count runs on across both rounds: 0 then 1 in the first, 1 then 2 in the
        // second, so each round adds one release, from the original alone.
        EXPECT_EQ(g_releases, direction);  // copies never release
        nk_srf_free(&original);
        EXPECT_EQ(g_releases, direction + 1);
    }
    // A surface without an evaluator is not split by it.
    nk_surface* plain = kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, kt::grid_points(2, 2, 3));
    nk_surface* other = nk_srf_new_single(3, 0, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(nk_srf_evaluator_split(plain, 1, 0.5, other), 1);
    nk_srf_free(&plain);
    nk_srf_free(&other);
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(SurfaceEvaluator, IsoCurvesEvaluateThroughTheSurface) {
    kt::HeapScope scope;
    g_releases = 0;
    nk_surface* s = kt::make_surface(3, 2, 2, {0, 0, 0.5, 1, 1}, {0, 0, 1, 1}, kt::grid_points(4, 3, 3));
    ASSERT_NE(s, nullptr);
    install(s);
    struct Case {
        // Direction 1 holds v at the parameter and lets the curve run in u; direction 0 holds u.
        // The last case sits on the end of the v range.
        int direction;
        double parameter;
    } cases[] = {{1, 0.3}, {0, 0.7}, {1, 1.0}};
    for (const Case& c : cases) {
        nk_spline* curve = nk_srf_evaluator_iso(s, nullptr, c.direction, c.parameter);
        ASSERT_NE(curve, nullptr);
        for (int i = 0; i <= 20; ++i) {
            const double t = i / 20.0;
            const double u = c.direction == 1 ? t : c.parameter, v = c.direction == 1 ? c.parameter : t;
            double p[3], d[3], f[3], fd[3];
            // The field contains sin u cos v, which a quadratic spline on these knots cannot match
            // to 1e-12. Agreement at all 21 parameters shows that the curve asks the evaluator
            // instead of blending its own control points.
            nk_eval_point_d1(t, curve, p, d);
            field(u, v, 0, 0, f);
            field(u, v, c.direction == 1 ? 1 : 0, c.direction == 1 ? 0 : 1, fd);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(p[k], f[k], 1e-12);
                EXPECT_NEAR(d[k], fd[k], 1e-12);
            }
        }
        // The control points were sampled at their knots.
        double f[3];
        field(c.direction == 1 ? 0.0 : c.parameter, c.direction == 1 ? c.parameter : 0.0, 0, 0, f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(curve->node0->Pw[k], f[k], 1e-15);
        nk_spline_free(&curve);
    }
    nk_srf_free(&s);
    EXPECT_EQ(g_releases, 1);
    EXPECT_TRUE(scope.heap.live.empty());
}

nk_spline* g_made = nullptr;
// Returns a prepared curve whatever it is asked, so the test can recognise it by its address.
nk_spline* own_iso(nk_surface*, nk_spline*, int, double) { return g_made; }

TEST(SurfaceEvaluator, PowerIsoCurveAndOwnIsoOperation) {
    kt::HeapScope scope;
    // A power-form patch over v in [2, 4]: the unit parameter maps to the knot.
    nk_surface* s = kt::make_surface(3, 1, 1, {0, 1}, {2, 4}, kt::grid_points(2, 2, 3));
    ASSERT_NE(s, nullptr);
    s->stype = NK_SRF_POWER01;
    install(s);
    // Unit parameter 0.25 on [2, 4] is v = 2 + 0.25 * 2 = 2.5, the value given to the field below.
    nk_spline* curve = nk_srf_power_iso_v(0.25, s, nullptr);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->ctype, NK_POWER01);
    double p[3], f[3];
    nk_eval_point(0.6, curve, p);
    field(0.6, 2.5, 0, 0, f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], f[k], 1e-12);
    nk_spline_free(&curve);
    curve = nk_srf_power_iso_u(0.5, s, nullptr);
    ASSERT_NE(curve, nullptr);
    // Unit-domain curves take the unit parameter: 0.75 is v = 3.5.
    nk_eval_point(0.75, curve, p);
    field(0.5, 3.5, 0, 0, f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], f[k], 1e-12);
    nk_spline_free(&curve);
    // Slot 0 of the record answers for the kernel.
    g_made = nk_spline_new(3, nullptr, nullptr, 0, 1, 1, 0, 0);
    record_of(s)->ops[0] = reinterpret_cast<nk_evaluator_fn>(own_iso);
    EXPECT_EQ(nk_srf_evaluator_iso(s, nullptr, 1, 3.0), g_made);
    // The test made this curve and frees it itself; the kernel only passed it through.
    nk_spline_free(&g_made);
    nk_srf_free(&s);
    EXPECT_TRUE(scope.heap.live.empty());
}

using Net = std::vector<std::vector<std::vector<double>>>;

// Rational quadratic unit circle, 9 points (x, y, z, w) at height z.
std::vector<std::vector<double>> circle(double z) {
    // The corner point of each quarter arc carries the weight cos 45 degrees = sqrt(0.5).
    // Coordinates are not multiplied by it: the first corner is stored as (1, 1).
    const double w = std::sqrt(0.5);
    const double xy[9][3] = {{1, 0, 1},   {1, 1, w},  {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                             {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<std::vector<double>> out;
    for (const auto& p : xy) out.push_back({p[0], p[1], z, p[2]});
    return out;
}
// Double interior knots at each quarter separate the four quadratic arcs, which meet at the points
// of weight 1.
const std::vector<double> kCircleKnots = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};

TEST(SurfaceShape, AnalyseFindsClosedDirections) {
    // Circle in u swept along a line in v.
    nk_surface* cylinder = kt::make_surface(3, 2, 1, kCircleKnots, {0, 1}, {circle(0), circle(2)}, 1);
    // A strip from a circle (u = 0) to the same circle run backwards (u = 1):
    // its seam iso-curves along v are one circle in opposite senses.
    Net strip;
    for (const auto& p : circle(0)) strip.push_back({p, p});
    // Point j at u = 0 faces point 8 - j at u = 1, so j = 1 joins (1, 1) to (1, -1). Both edges
    // cover the same circle, hence u is expected closed; the first and last rows coincide as well,
    // which closes v.
    for (std::size_t j = 0; j < 9; ++j) strip[j][1] = circle(0)[8 - j];
    nk_surface* reversed = kt::make_surface(3, 1, 2, {0, 1}, kCircleKnots, strip, 1);
    nk_surface* open = kt::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, kt::grid_points(3, 3, 3));
    struct Case {
        const char* name;
        nk_surface* s;
        int formu, formv;
    } cases[] = {{"cylinder", cylinder, 1, 0}, {"reversed seam", reversed, 1, 1}, {"open", open, 0, 0}};
    for (Case& c : cases) {
        ASSERT_NE(c.s, nullptr);
        // Neither direction is expected to end as -2, so a field that nk_srf_analyse left alone
        // would fail the check.
        c.s->formu = c.s->formv = -2;
        nk_srf_analyse(c.s);
        EXPECT_EQ(c.s->formu, c.formu) << c.name;
        EXPECT_EQ(c.s->formv, c.formv) << c.name;
        nk_srf_free(&c.s);
    }
    // The plane classification runs last.
    nk_surface* flat =
        kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {{{0, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {2, 1, 0}}});
    nk_srf_analyse(flat);
    EXPECT_EQ(flat->stype, NK_SRF_PLANE);
    nk_srf_free(&flat);
}

TEST(SurfaceShape, CornerFrame) {
    // In the plane case Su = (3 - 1) / (3 - 1) = 1 along x and Sv = (5 - 2) / 1 = 3 along y. The
    // second case shrinks the lower edge to one point, so Su is zero and no normal exists; the
    // third has no width in u.
    struct Case {
        const char* name;
        std::vector<double> uk;
        Net P;
        int result;
        double su[3], sv[3], n[3];
    } cases[] = {
        {"plane",
         {1, 3},
         {{{1, 2, 3}, {3, 2, 3}}, {{1, 5, 3}, {3, 5, 3}}},
         1,
         {1, 0, 0},
         {0, 3, 0},
         {0, 0, 1}},
        {"no normal",
         {1, 3},
         {{{1, 2, 3}, {1, 2, 3}}, {{1, 5, 3}, {3, 5, 3}}},
         0,
         {0, 0, 0},
         {0, 3, 0},
         {0, 0, 0}},
        {"empty span", {1, 1}, {{{1, 2, 3}, {3, 2, 3}}, {{1, 5, 3}, {3, 5, 3}}}, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        nk_surface* s = kt::make_surface(3, 1, 1, c.uk, {0, 1}, c.P);
        ASSERT_NE(s, nullptr);
        double uv[2] = {9, 9}, point[3], su[3], sv[3], n[3];
        nk_srf_request f{s, uv, point, su, sv, n, nullptr, nullptr, nullptr};
        EXPECT_EQ(nk_srf_corner_frame(&f), c.result) << c.name;
        EXPECT_EQ(uv[0], 1.0) << c.name;
        EXPECT_EQ(uv[1], 0.0) << c.name;
        EXPECT_EQ(point[1], 2.0) << c.name;
        // With equal u knots there is no width to divide by, so the frame vectors are not
        // compared; the corner's parameters and point are still expected.
        if (c.uk[0] != c.uk[1])
            for (int k = 0; k < 3; ++k) {
                EXPECT_DOUBLE_EQ(su[k], c.su[k]) << c.name;
                EXPECT_DOUBLE_EQ(sv[k], c.sv[k]) << c.name;
                EXPECT_DOUBLE_EQ(n[k], c.n[k]) << c.name;
            }
        nk_srf_free(&s);
    }
}

}  // namespace
