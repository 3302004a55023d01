/*
 * Exercises surfaces as general kernel objects: evaluation with derivatives, validity and
 * smoothness checks, copying, transforming, iso-curves, display and knot reduction. The evaluation
 * tests build random nets with clamped_knots and random_net and compare nk_eval2 with an
 * independent tensor-product reference through expect_matches. The later tests mostly evaluate a
 * surface before and after an operation, or compare two routes to the same answer. Random engines
 * have fixed seeds, so their number sequences repeat from run to run. Surfaces are freed through
 * release, except those handed to a list, which go with it.
 */
#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_brep.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_crease.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_surface_geom.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace surface_methods_test {
namespace {

using Net = std::vector<std::vector<std::vector<double>>>;
using Vec = std::vector<double>;
using kt::make_surface;

// The pointer arrives by value, so only the local copy is passed on by address. The caller's
// pointer keeps its old value and must not be used again.
void release(void* obj) { nk_ob_free(&obj); }

// Stored knots of a clamped direction over [0, n] with steps of random length.
Vec clamped_knots(int p, int n, std::mt19937& rng) {
    // The table holds n + 2p - 1 knots, each end p times. For p = 3 and n = 2 that is 0, 0, 0, t1,
    // t2, t2, t2. The last knot is the sum of n random steps, so callers read the domain from the
    // table and do not assume n.
    std::uniform_real_distribution<double> step(0.5, 1.5);
    Vec k(static_cast<std::size_t>(p - 1), 0.0);
    double t = 0;
    for (int i = 0; i <= n; ++i) {
        k.push_back(t);
        t += step(rng);
    }
    for (int i = 0; i < p - 1; ++i) k.push_back(k.back());
    return k;
}

Net random_net(int cols, int rows, int dim, int rat, std::mt19937& rng) {
    std::uniform_real_distribution<double> coord(-2, 2), weight(0.5, 2);
    Net P(static_cast<std::size_t>(rows), std::vector<Vec>(static_cast<std::size_t>(cols)));
    for (auto& row : P)
        for (auto& p : row) {
            for (int k = 0; k < dim; ++k) p.push_back(coord(rng));
            if (rat) {
                // Weights stay between 0.5 and 2, so the denominator cannot come near zero. For
                // rat = -1 the coordinates are scaled before the weight is appended; the other
                // order would square the weight.
                double w = weight(rng);
                if (rat == -1)
                    for (auto& x : p) x *= w;
                p.push_back(w);
            }
        }
    return P;
}

// Evaluates through nk_eval2 and compares every output with the reference
// piece of the span starting at (ua, va).
void expect_matches(nk_surface* s, int mu, int mv, const Vec& uk, const Vec& vk, const Net& P, int rat,
                    double u, double v, int side, int nder, double ua, double va, double tol) {
    // The number of partial derivatives up to total order nder: 1, 3, 6 or 10 for orders 0 to 3.
    const int count = (nder + 1) * (nder + 2) / 2;
    // Prefilled with NAN, which fails every tolerance comparison, so an output that is never
    // written cannot pass.
    std::vector<Vec> got(static_cast<std::size_t>(count), Vec(3, NAN));
    std::vector<double*> out;
    for (auto& g : got) out.push_back(g.data());
    // Zero and positive results both count as success here, since a point on a knot line may be
    // reported as 1.
    ASSERT_GE(nk_eval2(u, v, s, side, nder, out.data()), 0);
    auto ref = kt::surface_reference(3, mu, mv, uk, vk, P, rat, u, v, nder, nder, ua, va);
    for (int k = 0; k <= nder; ++k)
        for (int b = 0; b <= k; ++b) {
            // Outputs are grouped by total order k and, within it, by the order b in v. The mixed
            // derivative (1, 1) has k = 2 and b = 1, so it sits at 2 * 3 / 2 + 1 = 4.
            const Vec& r = ref[k - b][b];
            const Vec& g = got[k * (k + 1) / 2 + b];
            // High derivatives of random nets can be large, so the tolerance grows with the length
            // of the reference vector but never drops below tol.
            double scale = std::fmax(1.0, nk_vec_len(r.data(), 3));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(g[c], r[c], tol * scale)
                    << "order (" << k - b << ", " << b << ") at " << u << ", " << v;
        }
}

TEST(SurfaceEvaluation, MatchesTheTensorProductReference) {
    std::mt19937 rng(88);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int mu = 1; mu <= 4; ++mu)
        for (int mv = 1; mv <= 4; ++mv)
            for (int rat : {0, 1, -1}) {
                // Both counts are 2 or 3 and change with the degrees, so two- and three-span
                // tables meet in varying combinations.
                const int nu = 2 + (mu + mv) % 2, nv = 2 + (mu + rat + 1) % 2;
                Vec uk = clamped_knots(mu, nu, rng), vk = clamped_knots(mv, nv, rng);
                Net P = random_net(mu + nu, mv + nv, 3, rat, rng);
                nk_surface* s = make_surface(3, mu, mv, uk, vk, P, rat);
                ASSERT_NE(s, nullptr);
                for (int i = 0; i < 4; ++i) {
                    // Starts from knot index mu - 1, where the domain begins, and spans the nu
                    // steps after it.
                    double u = uk[mu - 1] + unit(rng) * (uk[mu - 1 + nu] - uk[mu - 1]);
                    double v = vk[mv - 1] + unit(rng) * (vk[mv - 1 + nv] - vk[mv - 1]);
                    for (int nder = 0; nder <= 3; ++nder)
                        expect_matches(s, mu, mv, uk, vk, P, rat, u, v, 1, nder, NAN, NAN, 1e-12);
                }
                release(s);
            }
}

TEST(SurfaceEvaluation, SidesAtKnotsAndPeriodicEnds) {
    std::mt19937 rng(7);
    // A double interior u knot at 1 in a quadratic: the spans on either side
    // meet with a crease.
    const Vec uk{0, 0, 1, 1, 2, 2}, vk{0, 0, 1, 2, 2};
    Net P = random_net(5, 4, 3, 0, rng);
    nk_surface* s = make_surface(3, 2, 2, uk, vk, P);
    // The side picks the quadrant around the point: 1 is above in both u and v, 2 is below in u, 3
    // below in both, 4 below in v only. At u = 1, side 1 must use the span starting at 1 and side
    // 2 the one starting at 0.
    expect_matches(s, 2, 2, uk, vk, P, 0, 1.0, 0.5, 1, 2, 1.0, 0.5, 1e-12);
    expect_matches(s, 2, 2, uk, vk, P, 0, 1.0, 0.5, 2, 2, 0.0, 0.5, 1e-12);
    // v = 1 from below (side 3) takes the lower span as well.
    expect_matches(s, 2, 2, uk, vk, P, 0, 1.0, 1.0, 3, 1, 0.0, 0.0, 1e-12);
    expect_matches(s, 2, 2, uk, vk, P, 0, 1.0, 1.0, 4, 1, 1.0, 0.0, 1e-12);
    // The domain end from above stays in the last span.
    expect_matches(s, 2, 2, uk, vk, P, 0, 2.0, 2.0, 1, 1, 1.0, 1.0, 1e-12);
    // Periodic in u: u0 from below is the last span at u0 + period.
    s->formu = 2;
    // The net is random, so its two u ends are different points. The comparison can only hold if
    // side 2 at u = 0 really wraps to the end of the last span.
    double at_start[3][3], at_end[3][3];
    double* o1[3] = {at_start[0], at_start[1], at_start[2]};
    double* o2[3] = {at_end[0], at_end[1], at_end[2]};
    nk_eval2(0.0, 0.5, s, 2, 1, o1);
    nk_eval2(2.0, 0.5, s, 1, 1, o2);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at_start[k][c], at_end[k][c], 1e-12);
    // Even when periodic, u = 2 from above stays in the last span and does not wrap to the first.
    expect_matches(s, 2, 2, uk, vk, P, 0, 2.0, 0.5, 1, 1, 1.0, 0.5, 1e-12);
    release(s);

    // Across a knot line of degree 1 the derivatives are one-sided.
    nk_surface* ruled = make_surface(3, 1, 3, {0, 1, 2}, {0, 0, 0, 1, 1, 1}, kt::grid_points(3, 4, 3));
    nk_surface* bicubic =
        make_surface(3, 3, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1}, kt::grid_points(5, 4, 3));
    double d[6][3];
    double* out[6] = {d[0], d[1], d[2], d[3], d[4], d[5]};
    // Returns 1 where the requested derivatives may jump: degree 1 allows a kink at the knot u =
    // 1. Inside a span the result is 0, and so it is for second derivatives of the bicubic, whose
    // simple knot is C2.
    EXPECT_EQ(nk_eval2(1.0, 0.5, ruled, 1, 1, out), 1);
    EXPECT_EQ(nk_eval2(0.5, 0.5, ruled, 1, 1, out), 0);
    EXPECT_EQ(nk_eval2(1.0, 0.5, bicubic, 1, 2, out), 0);
    release(ruled);

    // A bicubic allocates nothing once warmed up.
    double e[10][3];
    double* all[10];
    for (int i = 0; i < 10; ++i) all[i] = e[i];
    // This first call asks for the highest order used below, so any working storage is already
    // large enough when counting starts.
    nk_eval2(0.3, 0.3, bicubic, 1, 3, all);
    {
        kt::HeapScope heap;
        // Sides 1 to 4 and orders 0 to 3 cycle together, while u reaches 1.99 and v 0.995, so the
        // loop crosses the knot at u = 1 and stays inside the domain.
        for (int i = 0; i < 200; ++i) nk_eval2(0.01 * i, 0.005 * i, bicubic, 1 + i % 4, i % 4, all);
        EXPECT_EQ(heap.heap.allocations, 0);
    }
    release(bicubic);
}

TEST(SurfaceEvaluation, BilinearPathEqualsTheGeneralOne) {
    nk_surface* s =
        make_surface(3, 1, 1, {0, 2}, {1, 4}, {{{0, 0, 0}, {2, 0, 1}}, {{0, 3, 0.5}, {2.5, 3, 2}}});
    // The type selects the short path. Switching it between this value and 0 sends the same net
    // through both paths.
    s->stype = NK_SRF_PLNQUAD;
    ASSERT_TRUE(nk_srf_is_bilinear(s));
    for (double u : {0.0, 0.7, 2.0})
        for (double v : {1.0, 2.2, 4.0}) {
            double fast[3], general[3];
            double* a[1] = {fast};
            double* b[1] = {general};
            s->stype = NK_SRF_PLNQUAD;
            EXPECT_EQ(nk_eval2(u, v, s, 1, 0, a), 0);
            s->stype = 0;
            EXPECT_GE(nk_eval2(u, v, s, 1, 0, b), 0) << "1 on the domain's edges, as on a knot line";
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(fast[c], general[c], 1e-14);
        }
    release(s);
}

// ---------------------------------------------------------------- check

// A degree-1 net in u over two spans, bent along the middle knot line by the
// given angle (degrees) about the v axis.
nk_surface* bent(double degrees) {
    // Both spans have unit length in x and z, so the first derivatives on either side of u = 1
    // differ in direction only, by exactly the given angle.
    const double a = degrees * M_PI / 180;
    Net P(2);
    for (int j = 0; j < 2; ++j) {
        P[j] = {{-1, double(j), 0}, {0, double(j), 0}, {std::cos(a), double(j), std::sin(a)}};
    }
    return make_surface(3, 1, 1, {0, 1, 2}, {0, 1}, P);
}

TEST(SurfaceChecks, SidesBezierTypesAndCreases) {
    nk_surface* flat = bent(0.25);
    EXPECT_EQ(nk_check(flat), 0) << "a quarter of a degree passes";
    release(flat);
    nk_surface* crease = bent(1.0);
    // The limit for a crease lies between 0.25 and 1 degree; beyond it the check answers 55.
    EXPECT_EQ(nk_check(crease), 55);
    release(crease);

    // Two control points of the bottom side on top of each other.
    Net P = kt::flat_grid_points(3, 3, 3);
    P[0][1] = P[0][0];
    nk_surface* degenerate = make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, P);
    EXPECT_EQ(nk_check(degenerate), 50);
    // polev = 1 marks the side at the start of v as collapsed, which exempts the coincident pair
    // in row 0.
    degenerate->poleu = 0, degenerate->polev = 1;
    EXPECT_EQ(nk_check(degenerate), 0) << "a side flagged as collapsed is no fault";
    release(degenerate);

    nk_surface* two_spans =
        make_surface(3, 2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1}, kt::flat_grid_points(4, 3, 3));
    two_spans->stype = NK_SRF_BEZIER;
    // A surface typed as Bezier must have a single span each way; this one has two in u.
    EXPECT_EQ(nk_check(two_spans), 52);
    release(two_spans);
}

// The crease test skips knot crossings that the control net vouches for. A
// face over the surface runs the same test on every crossing (only surfaces
// are vouched for), so both must answer alike on nets the net test accepts
// and on those it leaves to the evaluation.
TEST(SurfaceChecks, CreaseTestSkipsOnlyWhatTheNetSettles) {
    // Eleven knots at degree 3 give six spans and nine control points, hence the 9 x 9 nets. The
    // triple table has the same size because its full knot adds two zero-length spans.
    const Vec cubic{0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6};
    const Vec triple{0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4};  // u = 2 of full multiplicity
    // The net is taken by value, so the shift never touches the caller's points.
    auto shifted = [](Net P, double by) {
        for (auto& row : P)
            for (auto& p : row)
                for (auto& x : p) x += by;
        return P;
    };
    Net su_vanishes = kt::grid_points(9, 9, 3);
    for (auto& row : su_vanishes) row[4] = row[5] = row[3];  // Su = 0 along u = 2
    Net with_nan = kt::grid_points(9, 9, 3);
    with_nan[4][4][2] = NAN;
    Net folded = kt::grid_points(9, 9, 3);
    // Steps in u are (1, 0, 0.1) and steps in v are (1, 0.01 (2j + 1), 0). They are nearly
    // parallel, so the net alone cannot settle the direction of the normal.
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) folded[j][i] = {double(i + j), 0.01 * j * j, 0.1 * i};
    struct Case {
        const char* name;
        nk_surface* s;
        int smooth;   // -1: not asserted beyond agreeing with the face
        int vouched;  // whether the net settles the crossings off full knots
    } cases[] = {
        {"wavy bicubic, simple knots", make_surface(3, 3, 3, cubic, cubic, kt::grid_points(9, 9, 3)), 1, 1},
        {"wavy bicubic, a full u knot", make_surface(3, 3, 3, triple, cubic, kt::grid_points(9, 9, 3)), 0, 1},
        {"flat bicubic, a full u knot", make_surface(3, 3, 3, triple, cubic, kt::flat_grid_points(9, 9, 3)),
         1, 1},
        {"degree 1 in u, wavy", make_surface(3, 1, 3, {0, 1, 2, 3, 4, 5, 6}, cubic, kt::grid_points(7, 9, 3)),
         0, 1},
        {"one span in u", make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, cubic, kt::grid_points(4, 9, 3)), 1, 1},
        {"rational", make_surface(3, 3, 3, cubic, cubic, kt::grid_points(9, 9, 3, 1), 1), 1, 0},
        {"far from the origin", make_surface(3, 3, 3, cubic, cubic, shifted(kt::grid_points(9, 9, 3), 1e13)),
         -1, 0},
        {"Su vanishing on a knot line", make_surface(3, 3, 3, cubic, cubic, su_vanishes), -1, 0},
        {"a point not a number", make_surface(3, 3, 3, cubic, cubic, with_nan), -1, 0},
        {"a folded net", make_surface(3, 3, 3, cubic, cubic, folded), -1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.s, nullptr) << c.name;
        int nu = 0, nv = 0;
        ASSERT_EQ(nk_ob_knot_count2(c.s, &nu, &nv), 0) << c.name;
        // One flag for each crossing between neighbouring spans, but at least one, so the arrays
        // are not empty for a single span.
        const int cu = nu == 1 ? 1 : nu - 1, cv = nv == 1 ? 1 : nv - 1;
        std::vector<unsigned char> fu(static_cast<std::size_t>(cu)), fv(static_cast<std::size_t>(cv));
        EXPECT_EQ(nk_srf_crease_lines(c.s, nullptr, cu, cv, fu.data(), fv.data()), c.vouched) << c.name;
        // Both scans of the net come to the same bounds.
        nk_srf_net_bounds wide, narrow;
        nk_srf_net_bounds_of(c.s, &wide);
        // The extra argument selects the other scan. Its bounds may differ in the last digits
        // through the order of operations, so sizes compare relatively while the two flags must
        // match exactly.
        nk_srf_net_bounds_of(c.s, &narrow, 2);
        EXPECT_EQ(wide.wedged, narrow.wedged) << c.name;
        EXPECT_EQ(wide.vouched, narrow.vouched) << c.name;
        EXPECT_NEAR(wide.least_step, narrow.least_step, 1e-12 * narrow.least_step) << c.name;
        EXPECT_NEAR(wide.largest, narrow.largest, 1e-12 * narrow.largest) << c.name;
        nk_face* face = nk_face_new(nullptr, nullptr, nullptr, c.s, 0, 0, nullptr);
        ASSERT_NE(face, nullptr);
        // The face takes the full evaluation and the surface the shortcut, so a difference between
        // the two answers would mean that the net vouched for a crossing it should not have.
        const int evaluated = nk_ob_is_smooth(face);
        EXPECT_EQ(nk_ob_is_smooth(c.s), evaluated) << c.name;
        if (c.smooth >= 0) {
            EXPECT_EQ(evaluated, c.smooth) << c.name;
        }
        // Detached first, because the surface is released separately just after the face.
        face->srf = nullptr;
        release(face);
        release(c.s);
    }
}

// Control points closer than the check's limits, in a net that is otherwise
// well spread (the net bounds hold, with a tiny least step): a whole column
// moved onto its neighbour.
TEST(SurfaceChecks, NearCoincidentColumnOfAWellSpreadNet) {
    const Vec cubic{0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6};
    Net P = kt::grid_points(9, 9, 3);
    for (auto& row : P) {
        // The offset of 1e-9 keeps the columns distinct, so the least step is tiny but not zero
        // and the net still counts as wedged.
        row[5] = row[4];
        row[5][0] += 1e-9;
    }
    struct Case {
        int polev;
        int expected;
    } cases[] = {{0, 50}, {3, 51}};  // with the v sides collapsed, only the interior pairs are left
    for (const Case& c : cases) {
        // Column 5 runs through the first and last rows as well as the interior, so the unflagged
        // surface reports the side fault 50. Flagging both v sides with polev = 3 lets the
        // interior fault 51 show.
        nk_surface* s = make_surface(3, 3, 3, cubic, cubic, P);
        s->polev = c.polev;
        nk_srf_net_bounds bounds;
        nk_srf_net_bounds_of(s, &bounds);
        EXPECT_TRUE(bounds.wedged);
        EXPECT_LT(bounds.least_step, 1e-8);
        EXPECT_EQ(nk_check(s), c.expected) << c.polev;
        release(s);
    }
}

// ---------------------------------------------------------------- copy, transform, iso, display

TEST(SurfaceMethods, CopyOwnsItsDoublesAndListsCopy) {
    // Pools are emptied before counting starts and again before the final check, so blocks they
    // keep for reuse do not blur the count of live allocations.
    nk_pools_empty();
    kt::HeapScope heap;
    nk_surface* s = make_surface(3, 2, 1, {0, 0, 1, 2, 2}, {0, 1}, kt::grid_points(4, 2, 3, -1), -1);
    void* c = nk_ob_copy(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(nk_compare(s, c), 0);
    double before[3], after[3];
    nk_eval2_0(0.5, 0.5, c, before);
    // The source goes away between the two evaluations. Identical results show that the copy does
    // not read knots or points belonging to the original.
    release(s);
    nk_eval2_0(0.5, 0.5, c, after);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(before[k], after[k]);
    EXPECT_EQ(nk_check(c), 0);

    // The list takes over what is appended, including the copy c, so none of the three surfaces is
    // released on its own. The third is planar and rational, so the list mixes dimensions.
    auto* list = static_cast<nk_srfs_list*>(nk_ob_new(NK_SRFS_LIST));
    nk_srfs_list_append(list, static_cast<nk_surface*>(c));
    nk_srfs_list_append(list, make_surface(3, 1, 1, {0, 1}, {0, 1}, kt::grid_points(2, 2, 3)));
    nk_srfs_list_append(list,
                        make_surface(2, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, kt::grid_points(3, 3, 2, 1), 1));
    void* copy = nk_ob_copy(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(nk_ob_count(copy), 3);
    EXPECT_EQ(nk_compare(list, copy), 0);
    release(copy);
    release(list);
    nk_pools_empty();
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(SurfaceMethods, ProjectiveTransforms) {
    auto surface = [] { return make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, kt::grid_points(3, 3, 3)); };
    double r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    struct Case {
        const char* what;
        double last[4];
        int ratu;
    } cases[] = {
        {"weight z + 1", {0, 0, 1, 1}, 1},
        {"halved", {0, 0, 0, 2}, 0},
        {"weights of both signs", {0, 0, 2, 0.5}, -1},
    };
    for (const Case& c : cases) {
        nk_surface* s = surface();
        // The matrix is passed as pointers to non-const rows, so the constant case row is copied
        // first.
        double last[4] = {c.last[0], c.last[1], c.last[2], c.last[3]};
        double* m[4] = {r0, r1, r2, last};
        std::vector<Vec> expected;
        for (double u : {0.1, 0.6})
            for (double v : {0.3, 0.9}) {
                double p[3];
                nk_eval2_0(u, v, s, p);
                // The expected points are computed before the call because the transform changes
                // the surface in place. With last row (0, 0, 0, 2), w is 2 everywhere, each
                // coordinate is halved and the surface stays polynomial.
                double w = last[0] * p[0] + last[1] * p[1] + last[2] * p[2] + last[3];
                expected.push_back({p[0] / w, p[1] / w, p[2] / w});
            }
        ASSERT_EQ(nk_ob_transform(s, m), 0) << c.what;
        // A weight of 2z + 0.5 turns negative once z is below -0.25. The surface is then kept in
        // homogeneous form, -1, instead of with divided points, 1.
        EXPECT_EQ(s->ratu, c.ratu) << c.what;
        int i = 0;
        for (double u : {0.1, 0.6})
            for (double v : {0.3, 0.9}) {
                double p[3];
                nk_eval2_0(u, v, s, p);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected[i][k], 1e-12) << c.what;
                ++i;
            }
        release(s);
    }
}

TEST(SurfaceMethods, IsoCurvesAndDisplay) {
    std::mt19937 rng(3);
    const Vec uk{0, 0, 0.4, 1, 1}, vk{0, 0, 0, 0.5, 1, 1, 1};
    Net P = random_net(4, 5, 3, 1, rng);
    nk_surface* s = make_surface(3, 2, 3, uk, vk, P, 1);
    void* edge = nk_ob_iso(s, 1 + 1e-11, 1);
    ASSERT_NE(edge, nullptr) << "within 1e-10 of the domain end: the boundary curve";
    release(edge);
    EXPECT_EQ(nk_ob_iso(s, 1.1, 1), nullptr);
    for (int dir : {1, 2})
        for (double value : {0.0, 0.25, 0.4, 0.77}) {
            void* iso = nk_ob_iso(s, value, dir);
            ASSERT_NE(iso, nullptr);
            for (int i = 0; i <= 100; ++i) {
                // Both directions have the domain [0, 1], so one t serves either kind of curve:
                // direction 1 fixes u and runs in v, direction 2 the reverse.
                double t = i / 100.0, c[3], p[3];
                nk_eval1_0(t, iso, c);
                if (dir == 1)
                    nk_eval2_0(value, t, s, p);
                else
                    nk_eval2_0(t, value, s, p);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], p[k], 1e-12) << dir << " " << value << " " << t;
            }
            release(iso);
        }

    // The display: the interior iso-curves (u = 0.4, v = 0.5), then the
    // borders u = 0, v = 0, u = 1, v = 1; each curve's spans in turn.
    static std::vector<Vec> starts;
    // Static, because the hook is a plain function pointer and its lambda cannot capture a local.
    // It therefore has to be cleared by hand.
    starts.clear();
    nk_spline_display_fn old = nk_spline_display_hook;
    // The callback receives homogeneous points; dividing by p[3] makes them comparable with
    // evaluated ones. The previous hook is put back right after the display, before any assertion
    // can leave the test.
    nk_spline_display_hook = [](int, double* p) {
        starts.push_back({p[0] / p[3], p[1] / p[3], p[2] / p[3]});
        return 0;
    };
    EXPECT_EQ(nk_ob_display(s), 0);
    nk_spline_display_hook = old;
    struct Start {
        double u, v;
    } expected[] = {{0.4, 0}, {0.4, 0.5}, {0, 0.5}, {0.4, 0.5},  // interior
                    {0, 0},   {0, 0.5},   {0, 0},   {0.4, 0},    // u = 0, v = 0
                    {1, 0},   {1, 0.5},   {0, 1},   {0.4, 1}};   // u = 1, v = 1
    // Six curves of two spans each make twelve starts, and their order is part of what is tested.
    ASSERT_EQ(starts.size(), std::size(expected));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        double p[3];
        nk_eval2_0(expected[i].u, expected[i].v, s, p);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(starts[i][k], p[k], 1e-12) << i;
    }
    release(s);
}

// ---------------------------------------------------------------- knot reduction

TEST(SurfaceKnots, ReductionRemovesWhatFillingLeftAboveTheDegree) {
    std::mt19937 rng(12);
    for (bool along_u : {true, false}) {
        // Quadratic with an interior knot of multiplicity 3 whose two middle
        // control lines coincide: continuous across it.
        const Vec triple{0, 0, 1, 1, 1, 2, 2}, plain{0, 0, 1, 1};
        const int lines = 6;
        Net P = random_net(along_u ? lines : 3, along_u ? 3 : lines, 3, 0, rng);
        for (int j = 0; j < (int)P.size(); ++j)
            for (int i = 0; i < (int)P[j].size(); ++i) {
                if (along_u && i == 3) P[j][3] = P[j][2];
                if (!along_u && j == 3) P[3][i] = P[2][i];
            }
        const Vec& uk = along_u ? triple : plain;
        const Vec& vk = along_u ? plain : triple;
        nk_surface* s = make_surface(3, 2, 2, uk, vk, P);
        ASSERT_NE(s, nullptr);
        std::vector<Vec> before;
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) {
                double p[3];
                // The factors stretch the samples over [0, 2] in the direction of the triple knot
                // and [0, 1] in the other. No sample falls on the knot itself, since 2i / 19 = 1
                // has no whole solution.
                nk_eval2_0(2.0 * i / 19 * (along_u ? 1 : 0.5), 2.0 * j / 19 * (along_u ? 0.5 : 1), s, p);
                before.push_back({p[0], p[1], p[2]});
            }
        if (along_u)
            nk_srf_reduce_knots_u(s);
        else
            nk_srf_reduce_knots_v(s);
        // Four spans, two of them of zero length, become three.
        EXPECT_EQ(along_u ? s->nu : s->nv, 3);
        EXPECT_EQ(along_u ? kt::u_runs(s) : kt::v_runs(s),
                  (std::vector<std::pair<int, double>>{{2, 0}, {2, 1}, {2, 2}}));
        std::size_t k = 0;
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j, ++k) {
                double p[3];
                nk_eval2_0(2.0 * i / 19 * (along_u ? 1 : 0.5), 2.0 * j / 19 * (along_u ? 0.5 : 1), s, p);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], before[k][c], 1e-12);
            }
        release(s);
    }

    // Filling with separate doubles, then share u, share v, reduce u,
    // reduce v: a net that passes its check.
    Net P = random_net(6, 6, 2, 0, rng);
    // The last argument gives each knot its own double, and the third u knot near 1 differs by
    // 1e-12. Sharing must come before reduction so that such near-equal knots form one run.
    nk_surface* s = make_surface(2, 2, 2, {0, 0, 1, 1, 1 + 1e-12, 2, 2}, {0, 0, 1, 1, 1, 2, 2}, P, 0, false);
    ASSERT_EQ(nk_srf_share_knots_u(s), 0);
    ASSERT_EQ(nk_srf_share_knots_v(s), 0);
    nk_srf_reduce_knots_u(s);
    nk_srf_reduce_knots_v(s);
    // The random net has a real gap at the triple knots, so the shape may change here; the test
    // asks only for a valid surface.
    EXPECT_EQ(nk_check(s), 0);
    // Reduction deletes nodes, so the current node must end on one that still exists, here the
    // first.
    EXPECT_EQ(s->node, s->node0);
    release(s);
}

}  // namespace
}  // namespace surface_methods_test
