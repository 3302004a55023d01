/*
 * Removes single knots from surfaces and checks that the shape survives when the knot was
 * redundant. The tests build that redundancy themselves, by splitting a Bezier at its middle,
 * repeating a control point, or inserting a knot with insert_line. They sample the surface before
 * and after, and also check the span count and nk_check. The knot to remove is chosen by position:
 * nk_srf_locate must run just before nk_srf_remove_knot is called with -1. The last test covers
 * the trial mode and the refused calls, which must leave the net untouched.
 */
#include "SurfaceSupport.h"

#include "Kernel/nk_srf_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace surface_knot_removal_test {
namespace {

using Vec = std::vector<double>;
using Net = std::vector<std::vector<Vec>>;

// A quadratic direction carrying the knot 0.5 twice: its lines are a
// quadratic Bezier split at the middle, so one occurrence can go unchanged.
Net doubled(int other, int dim, bool along_v, int rat) {
    // The base net has three control points in the doubled direction and other points across it;
    // splitting turns the three into five.
    Net base = kt::grid_points(along_v ? other : 3, along_v ? 3 : other, dim, rat);
    // The weight is blended like any coordinate. That is right only for points already multiplied
    // by their weight, which is why the rational case uses rat = -1 and not 1.
    auto mix = [&](const Vec& a, const Vec& b, double wa, double wb) {
        Vec r(a.size());
        for (std::size_t k = 0; k < a.size(); ++k) r[k] = wa * a[k] + wb * b[k];
        return r;
    };
    // De Casteljau's construction at 0.5. For the values 0, 1, 4 it gives 0, 0.5, 1.5, 2.5, 4, and
    // the middle one is the curve's value at 0.5.
    auto split = [&](const Vec& P0, const Vec& P1, const Vec& P2) {
        Vec M = mix(mix(P0, P1, 0.5, 0.5), mix(P1, P2, 0.5, 0.5), 0.5, 0.5);
        return std::vector<Vec>{P0, mix(P0, P1, 0.5, 0.5), M, mix(P1, P2, 0.5, 0.5), P2};
    };
    Net out;
    if (along_v) {
        // The net is indexed row first, so a split along v works on a column and has to be written
        // back across five rows.
        out.assign(5, std::vector<Vec>(std::size_t(other)));
        for (int i = 0; i < other; ++i) {
            auto col = split(base[0][i], base[1][i], base[2][i]);
            for (int j = 0; j < 5; ++j) out[j][i] = col[j];
        }
    } else {
        for (int j = 0; j < other; ++j) out.push_back(split(base[j][0], base[j][1], base[j][2]));
    }
    return out;
}

TEST(SurfaceKnotRemoval, DoubledKnotGoesWithoutChange) {
    for (bool along_v : {true, false})
        for (int rat : {0, -1}) {
            const Vec quad{0, 0, 0.5, 0.5, 1, 1}, cubic{0, 0, 0, 1, 1, 1};
            Net P = doubled(4, 3, along_v, rat);
            nk_surface* s = along_v ? kt::make_surface(3, 3, 2, cubic, quad, P, rat)
                                    : kt::make_surface(3, 2, 3, quad, cubic, P, rat);
            ASSERT_NE(s, nullptr);
            std::vector<Vec> before;
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j) {
                    Vec p(3);
                    nk_srf_eval_point(i / 20.0, j / 20.0, s, p.data());
                    before.push_back(p);
                }
            // Current node on the run of 0.5.
            nk_srf_locate(0.6, 0.6, s);
            // 9 is neither of the codes checked here, so a call that leaves status unwritten fails
            // the test.
            int status = 9;
            // With 1 as the fourth argument the call only reports the deviation that removal would
            // cause; the call with 0 further down does the removing.
            EXPECT_NEAR(nk_srf_remove_knot(s, along_v ? 1 : 0, -1, 1, &status), 0.0, 1e-12);
            EXPECT_EQ(status, 0);
            nk_srf_locate(0.6, 0.6, s);
            nk_srf_remove_knot(s, along_v ? 1 : 0, -1, 0, &status);
            EXPECT_EQ(status, 0);
            // The count includes the zero-length span between the two knots at 0.5, so it falls
            // from 3 to 2.
            EXPECT_EQ(along_v ? s->nv : s->nu, 2);
            EXPECT_EQ(nk_check(s), 0);
            std::size_t k = 0;
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j, ++k) {
                    double p[3];
                    nk_srf_eval_point(i / 20.0, j / 20.0, s, p);
                    for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], before[k][c], 1e-12) << along_v << rat;
                }
            nk_srf_free(&s);
        }
}

// Samples on a 20 x 20 grid (441 points, corners included).
std::vector<Vec> samples(nk_surface* s) {
    std::vector<Vec> out;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            // Three doubles per point and parameters from 0 to 1 restrict this to surfaces in
            // 3-space over the unit square. The order, u outermost, is what lets expect_same pair
            // points by index.
            Vec p(3);
            nk_srf_eval_point(i / 20.0, j / 20.0, s, p.data());
            out.push_back(p);
        }
    return out;
}

void expect_same(const std::vector<Vec>& a, const std::vector<Vec>& b, double tol) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(a[k][c], b[k][c], tol) << k;
}

// A knot of multiplicity degree + 1 where the two pieces meet: one occurrence
// can go, leaving the surface C0 there, with one span fewer.
TEST(SurfaceKnotRemoval, KnotAboveDegreeGoesWithoutChange) {
    for (bool along_v : {true, false}) {
        // Seven knots at degree 2 mean six control points, one more than the split net has, hence
        // the repeated middle point.
        const Vec tripled{0, 0, 0.5, 0.5, 0.5, 1, 1}, cubic{0, 0, 0, 1, 1, 1};
        Net P = doubled(4, 3, along_v, 0);
        // Repeat the middle point of each split line.
        if (along_v)
            P.insert(P.begin() + 2, P[2]);
        else
            for (auto& row : P) row.insert(row.begin() + 2, row[2]);
        nk_surface* s = along_v ? kt::make_surface(3, 3, 2, cubic, tripled, P)
                                : kt::make_surface(3, 2, 3, tripled, cubic, P);
        ASSERT_NE(s, nullptr);
        const int spans = along_v ? s->nv : s->nu;
        const auto before = samples(s);
        nk_srf_locate(0.6, 0.6, s);
        int status = 9;
        nk_srf_remove_knot(s, along_v ? 1 : 0, -1, 0, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(along_v ? s->nv : s->nu, spans - 1);
        EXPECT_EQ(nk_check(s), 0);
        auto runs = along_v ? kt::v_runs(s) : kt::u_runs(s);
        bool found = false;
        for (auto& [m, x] : runs)
            if (x == 0.5) {
                // The multiplicity falls from 3 to 2, the degree, which is the most a continuous
                // quadratic can carry.
                EXPECT_EQ(m, 2);
                found = true;
            }
        EXPECT_TRUE(found);
        expect_same(samples(s), before, 1e-12);
        nk_srf_free(&s);
    }
}

// Boehm insertion of x into one line of control points of degree p, its knots
// as the surface tables hold them (one end value short on either side).
std::vector<Vec> insert_line(const std::vector<Vec>& P, const Vec& k, int p, double x) {
    // The extra end values restore the textbook knot vector, so the usual index formulas apply.
    Vec U{k.front()};
    U.insert(U.end(), k.begin(), k.end());
    U.push_back(k.back());
    // Finds the span with U[s] <= x < U[s + 1]. x must lie below the last knot, or the search runs
    // past the end.
    std::size_t s = 0;
    while (U[s + 1] <= x) ++s;
    std::vector<Vec> Q;
    // Points up to s - p are kept, those after s shift by one, and the p in between are blended.
    // For x = 0.55 in the quadratic used below, s is 3: points 0 and 1 stay, points 2 and 3 blend
    // with a = 0.55 / 0.7 and 0.25 / 0.7, and the last two are copies.
    for (std::size_t i = 0; i <= P.size(); ++i) {
        if (i + p <= s) {
            Q.push_back(P[i]);
        } else if (i > s) {
            Q.push_back(P[i - 1]);
        } else {
            const double a = (x - U[i]) / (U[i + p] - U[i]);
            Vec q(P[i].size());
            for (std::size_t c = 0; c < q.size(); ++c) q[c] = (1 - a) * P[i - 1][c] + a * P[i][c];
            Q.push_back(q);
        }
    }
    return Q;
}

TEST(SurfaceKnotRemoval, InsertThenRemoveRestoresTheNet) {
    const Vec quad{0, 0, 0.3, 0.7, 1, 1}, cubic{0, 0, 0, 0.5, 1, 1, 1};
    for (bool along_v : {true, false}) {
        // Quadratic with spans [0, .3, .7, 1] in the removal direction, cubic
        // with two spans across.
        const int other = 5;
        Net base = along_v ? kt::grid_points(other, 5, 3, 0) : kt::grid_points(5, other, 3, 0);
        Net inserted;
        const double x = 0.55;
        if (along_v) {
            inserted.assign(6, std::vector<Vec>(std::size_t(other)));
            for (int i = 0; i < other; ++i) {
                std::vector<Vec> col;
                for (int j = 0; j < 5; ++j) col.push_back(base[j][i]);
                auto q = insert_line(col, quad, 2, x);
                for (int j = 0; j < 6; ++j) inserted[j][i] = q[j];
            }
        } else {
            for (auto& row : base) inserted.push_back(insert_line(row, quad, 2, x));
        }
        const Vec quad2{0, 0, 0.3, x, 0.7, 1, 1};
        nk_surface* orig = along_v ? kt::make_surface(3, 3, 2, cubic, quad, base)
                                   : kt::make_surface(3, 2, 3, quad, cubic, base);
        nk_surface* s = along_v ? kt::make_surface(3, 3, 2, cubic, quad2, inserted)
                                : kt::make_surface(3, 2, 3, quad2, cubic, inserted);
        ASSERT_NE(orig, nullptr);
        ASSERT_NE(s, nullptr);
        const auto want = samples(orig);
        expect_same(samples(s), want, 1e-12);  // the insertion oracle itself
        nk_srf_locate(x, x, s);
        int status = 9;
        nk_srf_remove_knot(s, along_v ? 1 : 0, -1, 0, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(along_v ? s->nv : s->nu, 3);
        EXPECT_EQ(nk_check(s), 0);
        expect_same(samples(s), want, 1e-12);
        // The net itself comes back.
        std::vector<double> a, b;
        for (nk_srf_node* r = s->node0; r; r = r->vnext)
            for (nk_srf_node* n = r; n; n = n->unext) a.insert(a.end(), n->Pw, n->Pw + 3);
        for (nk_srf_node* r = orig->node0; r; r = r->vnext)
            for (nk_srf_node* n = r; n; n = n->unext) b.insert(b.end(), n->Pw, n->Pw + 3);
        ASSERT_EQ(a.size(), b.size());
        // Control points are unique for given knots, so this is stricter than comparing samples.
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << k;
        nk_srf_free(&s);
        nk_srf_free(&orig);
    }
}

TEST(SurfaceKnotRemoval, TestModeAndRefusals) {
    const Vec quad{0, 0, 0.5, 1, 1};
    nk_surface* s = kt::make_surface(3, 2, 2, quad, quad, kt::grid_points(4, 4, 3, 0));
    std::vector<double> before;
    for (nk_srf_node* r = s->node0; r; r = r->vnext)
        for (nk_srf_node* n = r; n; n = n->unext) before.insert(before.end(), n->Pw, n->Pw + 3);
    nk_srf_locate(0.6, 0.6, s);
    int status = 9;
    // A simple knot of this wavy net is really needed, so the trial reports a positive deviation,
    // yet status is 0 because the call itself worked.
    EXPECT_GT(nk_srf_remove_knot(s, 1, -1, 1, &status), 0.0);
    EXPECT_EQ(status, 0);
    // A refused call also returns 0.0, the value of a perfect removal, so only status tells the
    // two apart.
    EXPECT_EQ(nk_srf_remove_knot(s, 1, 0, 0, &status), 0.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(nk_srf_remove_knot(nullptr, 1, -1, 0, &status), 0.0);
    EXPECT_EQ(status, 1);
    std::vector<double> after;
    for (nk_srf_node* r = s->node0; r; r = r->vnext)
        for (nk_srf_node* n = r; n; n = n->unext) after.insert(after.end(), n->Pw, n->Pw + 3);
    // Exact equality: neither the trial nor a refusal may alter a single coordinate.
    EXPECT_EQ(after, before);
    EXPECT_EQ(s->nv, 2);
    nk_srf_free(&s);
}

}  // namespace
}  // namespace surface_knot_removal_test
