/*
 * Checks a flat-array surface against the linked kernel surface it is built from: pole detection,
 * conversion both ways, the text dump and derivative evaluation. Tests hold the kernel surface in
 * Owned and construct an nkCompactSurface from it. Nets are indexed by v row, then u. Knot vectors
 * leave out the outermost knot at each end, so degree p with n spans, empty ones included, takes
 * 2p + n - 1 knots and p + n points. Evaluation tests collect partial derivatives in Outputs and
 * compare them with closed formulas, a reference evaluator or a second surface.
 */
#include "SplineSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_surface.h"
#include "Kernel/vnNKCompactSurface.h"
#include "Kernel/vnNKCompactSurfaceEval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace compact_surface_test {
namespace {

using Vec = std::vector<double>;
using Net = std::vector<std::vector<std::vector<double>>>;

// Frees the kernel surface at scope exit, also when a fatal assertion returns early. A copy would
// give one pointer two owners, so instances are built in place.
struct Owned {
    explicit Owned(nk_surface* s) : surface(s) {}
    ~Owned() { nk_srf_free(&surface); }
    nk_surface* surface;
};

// The kernel's stored knots of a clamped bicubic patch.
const Vec kPatch{0, 0, 0, 1, 1, 1};

// A bicubic patch whose v = vmin row collapses to one point.
Net collapsed_bottom() {
    Net P = kt::grid_points(4, 4, 3);
    for (auto& p : P[0]) p = {1.0, 2.0, 3.0};
    return P;
}

TEST(CompactSurface, PolesFromClampedCollapsedEdges) {
    Owned s(kt::make_surface(3, 3, 3, kPatch, kPatch, collapsed_bottom()));
    vnNK::nkCompactSurface c(s.surface);
    c.findPoles();
    EXPECT_EQ(c.polev, 1);
    EXPECT_EQ(c.poleu, 0);
    EXPECT_TRUE(c.isPole(0));
    EXPECT_FALSE(c.isPole(1));
    EXPECT_FALSE(c.isPole(2));
    EXPECT_FALSE(c.isPole(3));
    Owned back(c.buildSurface());
    ASSERT_NE(back.surface, nullptr);
    EXPECT_EQ(back.surface->polev, 1);
    EXPECT_EQ(back.surface->poleu, 0);

    // Unclamped v knots (0 .. 7 with the end knots): never a pole.
    Owned open(kt::make_surface(3, 3, 3, kPatch, {1, 2, 3, 4, 5, 6}, collapsed_bottom()));
    // With mv = 3 and nv = 1 the six given knots sit at indices -2 to 3, and the compact form adds
    // one at each end, -3 and 4. Spread-out end knots mean the surface does not interpolate its
    // first row, so equal points there do not collapse the edge.
    vnNK::nkCompactSurface u(open.surface);
    EXPECT_EQ(u.vKnots[-3], 0.0);
    EXPECT_EQ(u.vKnots[4], 7.0);
    u.findPoles();
    EXPECT_EQ(u.polev, 0);
    EXPECT_FALSE(u.isPole(0));
}

TEST(CompactSurface, PoleToleranceIsTwoToMinus26OfTheDiagonal) {
    Owned s(kt::make_surface(3, 3, 3, kPatch, kPatch, collapsed_bottom()));
    // The factors bracket the threshold: moving one point by half of 2^-26 of the box diagonal
    // must still count as a pole, moving it by four times that must not.
    for (auto [factor, pole] : {std::pair{0.5, true}, std::pair{4.0, false}}) {
        vnNK::nkCompactSurface c(s.surface);
        double lo[3], hi[3];
        c.getBox(lo, hi);
        double diag = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                (hi[2] - lo[2]) * (hi[2] - lo[2]));
        c.cvs[2 * c.dimh] += factor * std::ldexp(1.0, -26) * diag;  // point (2, 0)
        // cvs was edited directly after getBox() had run, so invalidate() has to come before the
        // next query; otherwise an answer could rest on values derived from the old points.
        c.invalidate();
        EXPECT_EQ(c.isPole(0), pole) << factor;
        c.findPoles();
        EXPECT_EQ(c.polev, pole ? 1 : 0) << factor;
    }
}

TEST(CompactSurface, HomogeneousSurfaceIsFourDimensional) {
    // Homogeneous points of the collapsed patch: the weights differ along the
    // edge, the Cartesian points do not.
    Net P = collapsed_bottom();
    for (std::size_t j = 0; j < P.size(); ++j)
        for (std::size_t i = 0; i < P[j].size(); ++i) {
            // Weights along the collapsed row run 1, 1.25, 1.5, 1.75, so its stored points differ:
            // at i = 2 it holds (1.5, 3, 4.5, 1.5). Division by the last coordinate turns them all
            // back into (1, 2, 3), which is what isPole(0) has to see.
            double w = 1.0 + 0.25 * static_cast<double>(i + j);
            auto& p = P[j][i];
            p = {p[0] * w, p[1] * w, p[2] * w, w};
        }
    Owned s(kt::make_surface(3, 3, 3, kPatch, kPatch, P, -1));
    vnNK::nkCompactSurface c(s.surface);
    EXPECT_EQ(c.dim, 4);
    EXPECT_EQ(c.dimh, 4);
    EXPECT_FALSE(c.inputRat);
    EXPECT_TRUE(c.isPole(0));
    EXPECT_FALSE(c.isPole(2));
}

TEST(CompactSurface, RoundTripThroughTheKernel) {
    // Knot runs of several lengths, a rational net and the pole flags.
    const Vec uk{0, 0, 0, 1, 1, 2, 3, 3, 3}, vk{0, 0, 0, 1, 1, 1};
    Net P = kt::grid_points(7, 4, 3, 1);
    for (auto& p : P[0]) p = {1.0, 2.0, 3.0, p[3]};
    Owned s(kt::make_surface(3, 3, 3, uk, vk, P, 1));
    s.surface->polev = 1;
    vnNK::nkCompactSurface c(s.surface);
    EXPECT_EQ(c.polev, 1);
    EXPECT_TRUE(c.inputRat);
    EXPECT_EQ(c.dimh, 4);
    // Compact knot indices start at 1 - mu, here -2, so index i matches uk[i + 2] and the loop
    // covers all nine given knots, up to index 6. The added end knots, at -3 and nu + 3 = 7,
    // repeat their clamped neighbours.
    for (int i = 1 - c.mu; i <= c.nu + c.mu - 1; ++i)
        EXPECT_EQ(c.uKnots[i], uk[static_cast<std::size_t>(i + 2)]);
    EXPECT_EQ(c.uKnots[-3], 0.0);
    EXPECT_EQ(c.uKnots[c.nu + 3], 3.0);

    vnNK::nkCompactSurface copy;
    copy = c;
    Owned back(copy.buildSurface());
    ASSERT_NE(back.surface, nullptr);
    nk_surface* b = back.surface;
    EXPECT_EQ(b->mu, 3);
    EXPECT_EQ(b->mv, 3);
    EXPECT_EQ(b->nu, s.surface->nu);
    EXPECT_EQ(b->nv, s.surface->nv);
    EXPECT_EQ(b->formu, s.surface->formu);
    EXPECT_EQ(b->formv, s.surface->formv);
    EXPECT_EQ(b->ratu, 1);
    EXPECT_EQ(b->polev, 1);
    EXPECT_EQ(b->poleu, 0);
    EXPECT_EQ(kt::u_runs(b), kt::u_runs(s.surface));
    EXPECT_EQ(kt::v_runs(b), kt::v_runs(s.surface));
    EXPECT_TRUE(kt::knots_shared_by_lines(b));
    // vnext steps from row to row and unext along a row. The null checks are fatal because the
    // following lines dereference the node. Values must come back exactly, hence no tolerance.
    nk_srf_node* row = b->node0;
    for (std::size_t j = 0; j < P.size(); ++j, row = row->vnext) {
        ASSERT_NE(row, nullptr);
        nk_srf_node* n = row;
        for (std::size_t i = 0; i < P[j].size(); ++i, n = n->unext) {
            ASSERT_NE(n, nullptr);
            for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(n->Pw[k], P[j][i][k]) << i << " " << j;
        }
    }
    vnNK::nkCompactSurface empty;
    EXPECT_EQ(empty.buildSurface(), nullptr);
}

// Where capture() stores its lines. The callback receives nothing but the text, so this must be
// set before dump() runs; capture() dereferences it without a check.
std::vector<std::string>* captured = nullptr;
void capture(const char* line) { captured->push_back(line); }

TEST(CompactSurface, DumpLines) {
    // P[1][0] = (0, 1, 0) has u index 0 and v index 1. The dump names it "cv 0 1", u index first,
    // and lets v run fastest.
    Net P{{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0.5}}};
    Owned s(kt::make_surface(3, 1, 1, {0, 1}, {0, 2}, P));
    vnNK::nkCompactSurface c(s.surface);
    std::vector<std::string> lines;
    captured = &lines;
    c.dump(capture);
    captured = nullptr;
    std::vector<std::string> expected{
        "--------------------",
        "nkCompactSurface: mu mv: 1 1",
        "                  nu nv: 1 1",
        "                  formu, formv: 0 0",
        "                  poleu, polev: 0 0",
        "                  dim dimh: 3 3",
        "                  input rat: 0 really rat: 0",
        "U-knots: ",
        "       : 0.000000",
        "       : 0.000000",
        "       : 1.000000",
        "       : 1.000000",
        "V-knots: ",
        "       : 0.000000",
        "       : 0.000000",
        "       : 2.000000",
        "       : 2.000000",
        "CVs:",
        "  cv   0   0: 0.000000 0.000000 0.000000",
        "  cv   0   1: 0.000000 1.000000 0.000000",
        "  cv   1   0: 1.000000 0.000000 0.000000",
        "  cv   1   1: 1.000000 1.000000 0.500000",
    };
    EXPECT_EQ(lines, expected);
}

// Evaluation -------------------------------------------------------------------

struct Outputs {
    // Makes one slot per partial derivative up to the given total order: 6 for order 2, 28 for
    // order 6. The NaN fill tells an unwritten slot from a computed zero. ptrs points into vecs,
    // so a copy of this object would still point at the original's storage.
    explicit Outputs(int order, int dim, double fill = NAN)
        : vecs(static_cast<std::size_t>((order + 1) * (order + 2) / 2),
               Vec(static_cast<std::size_t>(dim), fill)) {
        for (auto& v : vecs) ptrs.push_back(v.data());
    }
    // d^(i+j) S / du^i dv^j
    const Vec& at(int i, int j) const {
        // Slots are grouped by total order k, with k(k + 1)/2 slots before each group, and ordered
        // by j within it. For (1, 1), k = 2 gives 3 + 1 = 4.
        int k = i + j;
        return vecs[static_cast<std::size_t>(k * (k + 1) / 2 + j)];
    }
    std::vector<Vec> vecs;
    std::vector<double*> ptrs;
};

TEST(CompactSurfaceEval, BilinearPatch) {
    const Vec P00{0, 0, 0}, P10{2, 0, 1}, P01{0, 3, 0}, P11{4, 5, 7};
    Owned s(kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, Net{{P00, P10}, {P01, P11}}));
    vnNK::nkCompactSurface c(s.surface);
    Outputs o(2, 3);
    const double u = 0.25, v = 0.5;
    c.evaluate(u, v, 1, 1, o.ptrs.data(), 2);
    for (std::size_t k = 0; k < 3; ++k) {
        // In z the numbers are easy to follow: S = 0.125 * 1 + 0.125 * 7 = 1, and the mixed
        // derivative is 7 - 1 - 0 + 0 = 6. The factors 0.5 below are 1 - v and v.
        double S = (1 - u) * (1 - v) * P00[k] + u * (1 - v) * P10[k] + (1 - u) * v * P01[k] + u * v * P11[k];
        EXPECT_NEAR(o.at(0, 0)[k], S, 1e-15);
        EXPECT_NEAR(o.at(1, 0)[k], 0.5 * (P10[k] - P00[k]) + 0.5 * (P11[k] - P01[k]), 1e-15);
        EXPECT_NEAR(o.at(0, 1)[k], (1 - u) * (P01[k] - P00[k]) + u * (P11[k] - P10[k]), 1e-15);
        EXPECT_EQ(o.at(2, 0)[k], 0.0);
        EXPECT_EQ(o.at(0, 2)[k], 0.0);
        EXPECT_NEAR(o.at(1, 1)[k], P11[k] - P10[k] - P01[k] + P00[k], 1e-15);
    }
}

// Compares every output of total order <= d with the reference's (i, j),
// relative to the largest value of that total order; orders 5 and 6 (many
// differences of short spans) get ten times the room.
void expect_matches(const Outputs& o, const Net& ref, int d, int dim, double rel, const std::string& what) {
    auto want = [&](int i, int j, int c) {
        return ref[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)][static_cast<std::size_t>(c)];
    };
    for (int k = 0; k <= d; ++k) {
        double scale = 1.0;
        for (int j = 0; j <= k; ++j)
            for (int c = 0; c < dim; ++c) scale = std::max(scale, std::fabs(want(k - j, j, c)));
        for (int j = 0; j <= k; ++j)
            for (int c = 0; c < dim; ++c)
                ASSERT_NEAR(o.at(k - j, j)[static_cast<std::size_t>(c)], want(k - j, j, c),
                            (k > 4 ? 10 : 1) * rel * scale)
                    << what << " derivative " << k - j << "," << j << " coordinate " << c;
    }
}

// Increasing knots; now and then an interior domain knot is doubled.
Vec seeded_knots(int p, int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> step(0.3, 1.7);
    std::bernoulli_distribution repeat(0.3);
    Vec k{-1.0};
    while (static_cast<int>(k.size()) < 2 * p + n - 1) {
        const int i = static_cast<int>(k.size());
        // Knot i may repeat knot i - 1 only if that one lies strictly inside the domain, which
        // runs from index p - 1 to p + n - 1. For p = 3, n = 3 that leaves i = 4 alone. The last
        // condition prevents a triple knot.
        const bool interior = i > p && i < p + n - 1 &&
                              k[static_cast<std::size_t>(i - 1)] != k[static_cast<std::size_t>(i - 2)];
        // At degree 1 a double knot would let the surface jump, so p > 1 is required for a repeat.
        k.push_back(k.back() + (p > 1 && interior && repeat(rng) ? 0.0 : step(rng)));
    }
    return k;
}

TEST(CompactSurfaceEval, MatchesTheTensorProductReference) {
    std::mt19937 rng(89);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int mu = 1; mu <= 5; ++mu)
        for (int mv = 1; mv <= 5; ++mv)
            for (int rat : {0, 1, -1}) {
                const int nu = 3, nv = 2;
                Vec uk = seeded_knots(mu, nu, rng), vk = seeded_knots(mv, nv, rng);
                Net P = kt::grid_points(mu + nu, mv + nv, 3, rat);
                Owned s(kt::make_surface(3, mu, mv, uk, vk, P, rat));
                ASSERT_NE(s.surface, nullptr);
                vnNK::nkCompactSurface c(s.surface);
                const int dim = c.dim;
                const double u0 = uk[static_cast<std::size_t>(mu - 1)],
                             u1 = uk[static_cast<std::size_t>(mu + nu - 1)];
                const double v0 = vk[static_cast<std::size_t>(mv - 1)],
                             v1 = vk[static_cast<std::size_t>(mv + nv - 1)];
                // The first pair is the lower corner of the domain. The second puts u exactly on
                // the first interior knot, where side 1 has to select the span to its right, and v
                // just short of the end.
                std::vector<std::pair<double, double>> params{{u0, v0},
                                                              {uk[static_cast<std::size_t>(mu)], v1 - 1e-3}};
                for (int r = 0; r < 4; ++r)
                    params.push_back({u0 + unit(rng) * (u1 - u0), v0 + unit(rng) * (v1 - v0)});
                const int d = rat == 1 ? 4 : 6;
                for (auto [u, v] : params) {
                    Outputs o(d, dim);
                    c.evaluate(u, v, 1, 1, o.ptrs.data(), d);
                    // A homogeneous surface is evaluated as a polynomial one in four coordinates.
                    auto ref = rat == -1 ? kt::surface_reference(4, mu, mv, uk, vk, P, 0, u, v, d, d)
                                         : kt::surface_reference(3, mu, mv, uk, vk, P, rat, u, v, d, d);
                    expect_matches(o, ref, d, dim, 1e-11,
                                   "degrees " + std::to_string(mu) + "x" + std::to_string(mv) + " rat " +
                                       std::to_string(rat));
                }
            }
}

TEST(CompactSurfaceEval, SidesAtAFullKnotAndClosedWrap) {
    // u = 1 has multiplicity 3 = mu: the surface has a crease there.
    const Vec uk{0, 0, 0, 1, 1, 1, 2, 2, 2}, vk{0, 0, 0, 1, 1, 1};
    Net P = kt::grid_points(7, 4, 3);
    Owned s(kt::make_surface(3, 3, 3, uk, vk, P));
    vnNK::nkCompactSurface c(s.surface);
    const double v = 0.3;
    // At a triple knot of a cubic the position agrees from both sides, but derivatives may jump.
    // ua picks the span the reference uses: 1.0 the right-hand one, 0.5 the left-hand one.
    struct Case {
        int uSide;
        double ua;
    } cases[] = {{1, 1.0}, {0, 0.5}};
    for (auto [side, ua] : cases) {
        Outputs o(2, 3);
        c.evaluate(1.0, v, side, 1, o.ptrs.data(), 2);
        expect_matches(o, kt::surface_reference(3, 3, 3, uk, vk, P, 0, 1.0, v, 2, 2, ua), 2, 3, 1e-12,
                       "side " + std::to_string(side));
    }
    // Closed in u: the first knot from the left is the last knot's left side.
    c.formu = 1;
    Outputs o(2, 3);
    c.evaluate(0.0, v, 0, 1, o.ptrs.data(), 2);
    expect_matches(o, kt::surface_reference(3, 3, 3, uk, vk, P, 0, 2.0, v, 2, 2, 1.5), 2, 3, 1e-12, "wrap");
    // t is passed by reference and moved: it goes in as 0 and comes back as 2. nu is 4 here, so
    // the span returned is 3, between uKnots[3] = 1 and uKnots[4] = 2; spans 1 and 2 are empty.
    double t = 0.0;
    EXPECT_EQ(vnNK::findSurfaceSpan(t, 0, c.nu, 1, c.uKnots, 0), c.nu - 1);
    EXPECT_EQ(t, 2.0);
}

// A weight shared by all points cancels in the quotient, so both surfaces are the same function
// and their derivatives must agree. The two parameters fall on either side of the interior knot u
// = 0.4. The bound becomes absolute for values below 1.
TEST(CompactSurfaceEval, EqualWeightsGiveThePolynomialPatch) {
    Net P = kt::grid_points(5, 4, 3);
    Net W = P;
    for (auto& row : W)
        for (auto& p : row) p.push_back(2.0);
    const Vec uk{0, 0, 0, 0.4, 1, 1, 1}, vk{0, 0, 0, 1, 1, 1};
    Owned poly(kt::make_surface(3, 3, 3, uk, vk, P));
    Owned rational(kt::make_surface(3, 3, 3, uk, vk, W, 1));
    vnNK::nkCompactSurface a(poly.surface), b(rational.surface);
    for (auto [u, v] : {std::pair{0.2, 0.7}, std::pair{0.9, 0.1}}) {
        Outputs x(4, 3), y(4, 3);
        a.evaluate(u, v, 1, 1, x.ptrs.data(), 4);
        b.evaluate(u, v, 1, 1, y.ptrs.data(), 4);
        for (std::size_t k = 0; k < x.vecs.size(); ++k)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(x.vecs[k][c], y.vecs[k][c], 1e-10 * std::max(1.0, std::fabs(x.vecs[k][c]))) << k;
    }
}

TEST(CompactSurfaceEval, OrderSixFillsEverySlot) {
    const Vec uk{0, 0, 0, 1, 2, 2, 2}, vk{0, 1, 2};  // bicubic by bilinear
    Net P = kt::grid_points(5, 3, 3);
    Owned s(kt::make_surface(3, 3, 1, uk, vk, P));
    vnNK::nkCompactSurface c(s.surface);
    Outputs o(6, 3);
    ASSERT_EQ(o.vecs.size(), 28u);
    std::vector<double*> ptrs = o.ptrs;
    // A null entry makes evaluate() leave that derivative out. ptrs is a copy, and the NaN in slot
    // 4 of o must survive.
    ptrs[4] = nullptr;  // Suv skipped
    c.evaluate(0.7, 0.4, 1, 1, ptrs.data(), 6);
    for (int k = 0; k <= 6; ++k)
        for (int j = 0; j <= k; ++j) {
            const Vec& x = o.at(k - j, j);
            if (k == 2 && j == 1) {
                EXPECT_TRUE(std::isnan(x[0]));
                continue;
            }
            for (double value : x) {
                EXPECT_FALSE(std::isnan(value)) << k - j << "," << j;
                if (k - j > 3 || j > 1) {
                    EXPECT_EQ(value, 0.0) << k - j << "," << j;
                }
            }
        }
    // Outside the supported orders nothing is written.
    Outputs none(7, 3);
    c.evaluate(0.7, 0.4, 1, 1, none.ptrs.data(), 7);
    EXPECT_TRUE(std::isnan(none.vecs[0][0]));
}

void no_lock() {}

TEST(CompactSurfaceEval, PooledEvaluationAllocatesNothingOnceWarm) {
    // The hooks are global, so the old pair is saved and put back at the end. Checks inside the
    // block are EXPECTs; a fatal ASSERT would return before the restore.
    nk_lock_fn old_lock = nk_lock_hook, old_unlock = nk_unlock_hook;
    nk_lock_hook = no_lock;
    nk_unlock_hook = no_lock;
    {
        const Vec k5{0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2};
        Owned s(kt::make_surface(3, 5, 5, k5, k5, kt::grid_points(7, 7, 3, 1), 1));
        vnNK::nkCompactSurface c(s.surface);
        Outputs o(4, 3);
        c.evaluate(0.5, 0.5, 1, 1, o.ptrs.data(), 4);
        EXPECT_GE(vnNK::nkCompactSurfaceEval::pooled(), 1);
        long before = kt::global_allocations();
        // u climbs from 0 to 1.96 while v falls from 2 to 0.04, with the sides alternating. The
        // last call leaves u in span 1, between the knots 1 and 2, which the hint check below
        // relies on.
        for (int i = 0; i < 50; ++i) c.evaluate(0.04 * i, 2.0 - 0.04 * i, i % 2, 1 - i % 2, o.ptrs.data(), 4);
        EXPECT_EQ(kt::global_allocations() - before, 0);
        // The span hints follow the last evaluation.
        EXPECT_EQ(c.spanHintU, 1);
    }
    nk_lock_hook = old_lock;
    nk_unlock_hook = old_unlock;
}

}  // namespace
}  // namespace compact_surface_test
