/*
 * Checks the capsules that nk_spline_capsules puts around pieces of a spline, each an axis segment
 * with a radius, and the tree of parameter intervals that carries them. One helper asks for the
 * whole spline as a single piece, and nk_capsule_near then tells whether a point lies within the
 * radius plus a tolerance. Exact shapes test the numbers, seeded random splines test that samples
 * stay inside, and the tree test follows a node from split to release.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_capsule.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace capsule_test {
namespace {

// Frees the spline when the test leaves its scope, also when an ASSERT returns early. A copy would
// free the same spline twice, so pass the raw pointer on instead.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

nk_capsule whole(nk_spline* s) {
    nk_capsule c{};
    nk_capsule* out[1] = {&c};
    // The range passes both end knots by 1, so knots 0 to 1 ask for -1 to 2. The lengths expected
    // below are those of the curve on 0 to 1, so the excess adds nothing.
    double params[2] = {*s->node0->t - 1, *s->noden->t + 1};
    int status = -1;
    nk_spline_capsules(s, 1, params, out, &status);
    EXPECT_EQ(status, 0);
    return c;
}

TEST(Capsules, StraightSCurveAndPoint) {
    Owned straight(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    nk_capsule c = whole(straight.spline);
    EXPECT_NEAR(c.radius, 0.0, 1e-15);
    EXPECT_NEAR(c.straightness, 0.0, 1e-15);
    EXPECT_NEAR(c.length, 3 * std::sqrt(2.0), 1e-14);

    // The chord runs along x from 0 to 2, but control points reach from x = -1 to x = 3. The axis
    // therefore starts at -1 with length 4, and the largest |y|, 1, is the radius.
    Owned s_shape(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {-1, 1}, {3, -1}, {2, 0}}));
    c = whole(s_shape.spline);
    EXPECT_EQ(c.straightness, 3.0);
    EXPECT_NEAR(c.length, 4.0, 1e-14);
    EXPECT_NEAR(c.origin[0], -1.0, 1e-14);
    EXPECT_NEAR(c.radius, 1.0, 1e-14);

    Owned point(kt::make_spline(3, 2, {0, 0, 1, 1}, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}));
    c = whole(point.spline);
    EXPECT_EQ(c.direction[0], 1.0);
    EXPECT_EQ(c.length, 0.0);
    EXPECT_EQ(c.radius, 0.0);
    double near_q0[3] = {1, 2, 3 + 0.9e-6}, off[3] = {1, 2, 3 + 1.1e-6};
    EXPECT_TRUE(nk_capsule_near(&c, near_q0, 1e-6, 3));
    EXPECT_FALSE(nk_capsule_near(&c, off, 1e-6, 3));
}

// Every sample of every piece lies within the radius of its axis segment.
TEST(Capsules, SeededPiecesHoldTheirSamples) {
    std::mt19937 rng(131);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 12; ++trial) {
        // Degrees run from 2 to 5, and trials 0, 3, 6 and 9 are rational with degrees 2, 5, 4 and
        // 3, so each degree is also tried with weights.
        int p = 2 + trial % 4, rat = trial % 3 == 0 ? 1 : 0;
        std::vector<double> knots;
        for (int i = 0; i < p; ++i) knots.push_back(2);
        for (int i = 0; i < p; ++i) knots.push_back(5);
        std::vector<std::vector<double>> pts;
        for (int i = 0; i <= p; ++i) {
            std::vector<double> row{4 * unit(rng), 4 * unit(rng), 4 * unit(rng)};
            if (rat) row.push_back(0.4 + unit(rng));
            pts.push_back(row);
        }
        Owned s(kt::make_spline(3, p, knots, pts, rat));
        const double params[4] = {2.0, 2.9, 4.1, 5.0};
        nk_capsule caps[3];
        nk_capsule* out[3] = {&caps[0], &caps[1], &caps[2]};
        int status = -1;
        nk_spline_capsules(s.spline, 3, params, out, &status);
        ASSERT_EQ(status, 0);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i <= 1000; ++i) {
                double x[3], t = params[k] + (params[k + 1] - params[k]) * i / 1000;
                nk_eval_point(t, s.spline, x);
                ASSERT_TRUE(nk_capsule_near(&caps[k], x, 1e-12, 3)) << trial << " piece " << k << " t " << t;
            }
    }
}

TEST(Capsules, IntervalTreesSplitAndFree) {
    Owned arch(kt::make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 10}, {2, 0}}));
    // Opened after the arch is made, so the final check counts the tree's blocks and not the
    // spline's.
    kt::HeapScope scope;
    nk_capsule c = whole(arch.spline);
    nk_interval_node* root = nk_interval_node_new(0, 1, 1, nullptr, &c, 2);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->capsule->radius, c.radius);
    int status = -1;
    nk_interval_node_split(root, arch.spline, &status);
    EXPECT_EQ(status, 0);
    ASSERT_NE(root->first, nullptr);
    EXPECT_EQ(root->first->end, 0.5);
    EXPECT_EQ(root->second->parent, root);
    EXPECT_LT(root->first->capsule->straightness, c.straightness);
    nk_interval_node* kept = root;
    nk_interval_tree_free(&root);
    EXPECT_EQ(root, kept) << "a root with count 1 stays";
    nk_interval_node* child = root->first;
    nk_interval_tree_free(&child);
    EXPECT_NE(child, nullptr) << "a node with a parent stays";
    // With the count at 0 and no parent, the root goes together with its children, and the
    // caller's pointer becomes null.
    root->count = 0;
    nk_interval_tree_free(&root);
    EXPECT_EQ(root, nullptr);
    EXPECT_TRUE(scope.heap.live.empty());
}

}  // namespace
}  // namespace capsule_test
