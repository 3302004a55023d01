// The surface class's point-on test and projection reached through the
// generic entries, on multi-span polynomial and rational nets.

#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace surface_on_methods_test {
namespace {

using Net = std::vector<std::vector<std::vector<double>>>;

// Does no locking; it only has to be non-null for the pools to keep what is released.
void no_lock() {}

// Pools are kept only while a lock hook is installed.
struct PoolOn {
    // Member initialisers run before the constructor body, so these hold the hooks that were
    // installed before no_lock.
    nk_lock_fn lock = nk_lock_hook, unlock = nk_unlock_hook;
    PoolOn() { nk_lock_hook = nk_unlock_hook = no_lock; }
    ~PoolOn() {
        // The pools are emptied while the hook is still installed; after the restore they may no
        // longer be in use.
        nk_pools_empty();
        nk_lock_hook = lock, nk_unlock_hook = unlock;
    }
};

// Bicubic over [0, 4] x [0, 3] with interior knots; rational (weights stored
// beside Cartesian points) when rat is 1.
nk_surface* multi_span(unsigned seed, int rat) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.4, 0.4), w(0.6, 1.6);
    // Six rows in v by seven columns in u. At degree 3 that takes 7 + 3 - 1 = 9 knots in u and 6 +
    // 3 - 1 = 8 in v.
    Net P(6, std::vector<std::vector<double>>(7));
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 7; ++i) {
            // The jitter in x and y is at most 0.2 * 0.4 = 0.08, so grid neighbours stay at least
            // 0.84 apart and keep their order. The net does not fold, and a point on the surface
            // has one clear parameter pair.
            P[j][i] = {i + 0.2 * d(rng), j + 0.2 * d(rng), d(rng)};
            if (rat) P[j][i].push_back(w(rng));
        }
    return kt::make_surface(3, 3, 3, {0, 0, 0, 1, 2, 3, 4, 4, 4}, {0, 0, 0, 1, 2, 3, 3, 3}, P, rat);
}

double dist(nk_surface* s, const double* uv, const double* p) {
    double S[3];
    nk_eval2_0(uv[0], uv[1], s, S);
    return std::sqrt(nk_vec_dist2(S, p, 3));
}

struct Sample {
    double uv[2];
    double point[3];
    double normal[3];
};

// Draws parameters at least 0.05 inside each edge and records the point and unit normal there, so
// a test knows the answer it should get back.
std::vector<Sample> seeded(nk_surface* s, unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.05, 3.95), v(0.05, 2.95);
    std::vector<Sample> out;
    for (int i = 0; i < n; ++i) {
        Sample x{{u(rng), v(rng)}, {}, {}};
        EXPECT_EQ(nk_srf_normal_at(x.uv[0], x.uv[1], s, x.point, x.normal), 0);
        out.push_back(x);
    }
    return out;
}

TEST(SurfaceOnMethods, SeededPointsAreOnAndNormalOffsetsAreNot) {
    nk_init();
    PoolOn pools;
    const double tol = 1e-6;
    for (int rat : {0, 1}) {
        nk_surface* s = multi_span(31 + rat, rat);
        ASSERT_NE(s, nullptr);
        for (const Sample& x : seeded(s, 7 + rat, 25)) {
            // The surface remembers its current span in node. The queries search other spans, yet
            // must leave this as they found it.
            nk_srf_node* node = s->node;
            double params[2] = {-1, -1};
            ASSERT_EQ(nk_ob_point_on(s, x.point, tol, params), 1) << rat;
            EXPECT_NEAR(params[0], x.uv[0], 1e-8) << rat;
            EXPECT_NEAR(params[1], x.uv[1], 1e-8) << rat;
            EXPECT_EQ(s->node, node);
            for (double side : {-2.0, 2.0}) {
                double off[3];
                // The normal has unit length, so the offset point lies 2e-6 from the surface,
                // twice the tolerance, on either side.
                for (int k = 0; k < 3; ++k) off[k] = x.point[k] + side * tol * x.normal[k];
                EXPECT_EQ(nk_ob_point_on(s, off, tol, params), 0) << rat << " " << side;
                EXPECT_EQ(s->node, node);
            }
            double uv[2] = {-1, -1};
            ASSERT_EQ(nk_ob_project(s, x.point, uv), 0);
            EXPECT_NEAR(uv[0], x.uv[0], 1e-8) << rat;
            EXPECT_NEAR(uv[1], x.uv[1], 1e-8) << rat;
        }
        nk_srf_free(&s);
    }
}

TEST(SurfaceOnMethods, BezierPatchAnswersThroughItsOwnBox) {
    nk_init();
    auto net = kt::grid_points(4, 4, 3, 1);
    // One span each way over [1, 3] x [-1, 2]. Ranges other than 0 to 1 show that the parameters
    // come back in the surface's own range, not as local fractions.
    nk_surface* s = kt::make_surface(3, 3, 3, {1, 1, 1, 3, 3, 3}, {-1, -1, -1, 2, 2, 2}, net, 1);
    ASSERT_EQ(nk_srf_is_bezier(s), 1);
    double P[3], N[3], params[2];
    ASSERT_EQ(nk_srf_normal_at(2.2, 0.4, s, P, N), 0);
    ASSERT_EQ(nk_ob_point_on(s, P, 1e-7, params), 1);
    EXPECT_NEAR(params[0], 2.2, 1e-8);
    EXPECT_NEAR(params[1], 0.4, 1e-8);
    for (int k = 0; k < 3; ++k) P[k] += 1e-3 * N[k];
    EXPECT_EQ(nk_ob_point_on(s, P, 1e-7, params), 0);
    nk_srf_free(&s);
}

TEST(SurfaceOnMethods, OutsideTheBoxIsRefusedWithoutProjecting) {
    nk_init();
    // Done before the heap scope opens, so that it counts only blocks taken within this test.
    nk_pools_empty();
    kt::HeapScope heap;
    {
        PoolOn pools;
        nk_surface* s = multi_span(5, 1);
        // Asking for the box here keeps any work of building it out of the allocation count read
        // next.
        ASSERT_NE(nk_ob_box(s), nullptr);
        const long before = heap.heap.allocations;
        const std::size_t live = heap.heap.live.size();
        const double far[3] = {50, 50, 50};
        double params[2] = {7, 7};
        EXPECT_EQ(nk_ob_point_on(s, far, 1e-6, params), 0);
        // An unchanged allocation count is the sign that the box alone decided; params also keeps
        // its sevens.
        EXPECT_EQ(heap.heap.allocations, before);
        EXPECT_EQ(params[0], 7);
        // Inside the box but off the surface: the test runs and gives back
        // everything it took once the pools are emptied.
        double above[3], normal[3];
        ASSERT_EQ(nk_srf_normal_at(2, 1.5, s, above, normal), 0);
        for (int k = 0; k < 3; ++k) above[k] += 0.01 * normal[k];
        EXPECT_EQ(nk_ob_point_on(s, above, 1e-6, params), 0);
        EXPECT_GT(heap.heap.allocations, before);
        // What the test takes from the surface pool goes back to it.
        const int pooled = nk_srf_pool_count(3, 3, 4);
        EXPECT_GE(pooled, 1);
        // A second run must leave the count as it was: a surface not returned would lower it, and
        // one taken afresh each time would raise it.
        EXPECT_EQ(nk_ob_point_on(s, above, 1e-6, params), 0);
        EXPECT_EQ(nk_srf_pool_count(3, 3, 4), pooled);
        nk_pools_empty();
        EXPECT_EQ(heap.heap.live.size(), live);
        nk_srf_free(&s);
    }
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(SurfaceOnMethods, FailuresAnswerMinusOne) {
    nk_init();
    // A 2D surface has no normal, and the answer is -1, distinct from the 0 that means the point
    // is off the surface.
    nk_surface* flat = kt::make_surface(2, 1, 1, {0, 1}, {0, 1}, {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}});
    const double p[3] = {0.5, 0.5, 0};
    double params[2];
    EXPECT_EQ(nk_ob_point_on(flat, p, 1e-6, params), -1);
    nk_srf_free(&flat);
}

// Oracle: a 200 x 200 grid plus a Newton step from its best node never beats
// the projection.
TEST(SurfaceOnMethods, NoGridPointBeatsTheProjection) {
    nk_init();
    nk_surface* s = multi_span(77, 1);
    const double p[3] = {2.3, 1.1, 0.8};
    double uv[2];
    ASSERT_EQ(nk_ob_project(s, p, uv), 0);
    const double answer = dist(s, uv, p);
    double best = std::numeric_limits<double>::max(), at[2] = {0, 0};
    constexpr int n = 200;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Dividing by n - 1 puts the last node on the edge: 4.0 * 199 / 199 = 4.
            const double g[2] = {4.0 * i / (n - 1), 3.0 * j / (n - 1)};
            const double d = dist(s, g, p);
            if (d < best) best = d, at[0] = g[0], at[1] = g[1];
        }
    double local[2], S[3], normal[3], residual;
    // Grid nodes are about 0.02 apart in u, so the best one may still miss the true minimum
    // nearby. Refining from it makes the oracle a sharper rival.
    nk_srf_project_newton(s, p, at, nullptr, nullptr, local, S, normal, &residual);
    best = std::min(best, dist(s, local, p));
    // The slack of 1e-10 absorbs rounding when both searches reach the same minimum.
    EXPECT_GE(best, answer - 1e-10);
    nk_srf_free(&s);
}

}  // namespace
}  // namespace surface_on_methods_test
