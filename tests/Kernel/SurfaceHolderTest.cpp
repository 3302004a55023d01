/*
 * Checks a holder that keeps one Bezier patch in Cartesian, homogeneous and power form and makes a
 * missing form on request, together with the tree of subdivided patches built from it. The surface
 * handed in stays the caller's: it is named to nk_srf_holder_dispose and released afterwards. A
 * use count on the patches decides whether they survive being freed, and the holder's keep flag
 * whether it remembers the root.
 */
#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_holder.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_surface.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace surface_holder_test {
namespace {

using kt::make_surface;

// Frees through the address of the parameter, so the caller's own pointer is not cleared.
void release(void* obj) { nk_ob_free(&obj); }

// A bicubic Bezier patch over [1, 3] x [-1, 2], curved in z.
nk_surface* patch(int rat) {
    // Six knots at degree 3 leave a single span, so four by four control points form one Bezier
    // patch.
    auto net = kt::grid_points(4, 4, 3, rat);
    return make_surface(3, 3, 3, {1, 1, 1, 3, 3, 3}, {-1, -1, -1, 2, 2, 2}, net, rat);
}

TEST(SurfaceHolder, FormsAreMadeOnceAsTheRulesSay) {
    // The pools are emptied before the scope opens and again before the final check, so that
    // pooled blocks do not blur the count of live ones.
    nk_pools_empty();
    kt::HeapScope heap;
    struct Case {
        const char* what;
        int held;  // 0 Cartesian, 1 homogeneous, 2 power
        int rat;
        bool power_first;
        bool same_cartesian_and_homogeneous;
        bool power;
    } cases[] = {
        {"Cartesian rational", 0, 1, false, false, true},
        {"polynomial", 0, 0, false, true, true},
        // Without a Cartesian form there is no power form; once one is made, there is.
        {"homogeneous", 1, -1, true, false, true},
        {"power form only", 2, 0, false, true, true},
    };
    for (const Case& c : cases) {
        nk_surface* own = patch(c.rat);
        if (c.held == 2) nk_srf_bezier_to_power(own);
        nk_srf_holder h{c.held == 0 ? own : nullptr, c.held == 1 ? own : nullptr, c.held == 2 ? own : nullptr,
                        nullptr, 0};
        // This request has to come first: the next call makes the Cartesian form, after which the
        // power request succeeds.
        if (c.power_first) {
            EXPECT_EQ(nk_srf_holder_power(&h), nullptr) << c.what;
        }
        nk_surface* cart = nk_srf_holder_nonhomogeneous(&h);
        nk_surface* homog = nk_srf_holder_homogeneous(&h);
        ASSERT_NE(cart, nullptr) << c.what;
        ASSERT_NE(homog, nullptr) << c.what;
        // A negative ratu marks homogeneous storage, a positive one Cartesian points with weights.
        // A polynomial has 0 and meets both conditions, so one surface serves as both forms.
        EXPECT_GE(cart->ratu, 0) << c.what;
        EXPECT_LE(homog->ratu, 0) << c.what;
        EXPECT_EQ(cart == homog, c.same_cartesian_and_homogeneous) << c.what;
        nk_surface* power = nk_srf_holder_power(&h);
        EXPECT_EQ(power != nullptr, c.power) << c.what;
        // Asked again: the same forms, nothing allocated.
        long before = heap.heap.allocations;
        EXPECT_EQ(nk_srf_holder_nonhomogeneous(&h), cart);
        EXPECT_EQ(nk_srf_holder_homogeneous(&h), homog);
        EXPECT_EQ(nk_srf_holder_power(&h), power);
        EXPECT_EQ(heap.heap.allocations, before) << c.what;
        // Every form is the same surface.
        for (double u : {1.2, 2.9})
            for (double v : {-0.5, 1.5}) {
                double a[3], b[3];
                nk_eval2_0(u, v, cart, a);
                nk_eval2_0(u, v, homog, b);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << c.what;
            }
        nk_srf_holder_dispose(&h, own);
        release(own);
    }
    nk_pools_empty();
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(SurfaceHolder, PatchTreeRectanglesAndBoxes) {
    for (int rat : {0, 1}) {
        nk_surface* s = patch(rat);
        nk_srf_holder h{s, nullptr, nullptr, nullptr, 0};
        int failed = 0;
        nk_srf_patch* root = nk_srf_holder_patch(&h, &failed);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(h.root, nullptr) << "handed over without the keep flag";
        EXPECT_EQ(root->umin, 1);
        EXPECT_EQ(root->umax, 3);
        EXPECT_EQ(root->vmin, -1);
        EXPECT_EQ(root->vmax, 2);
        ASSERT_EQ(nk_srf_patch_subdivide(root, s), 0);
        // The halves meet at u = 2 and v = 0.5. Children go round counter-clockwise from the lower
        // left, so child 2 is the upper right one.
        const double rects[4][4] = {{1, 2, -1, 0.5}, {2, 3, -1, 0.5}, {2, 3, 0.5, 2}, {1, 2, 0.5, 2}};
        // A grandchild too: the surface is cut down to its parent first.
        ASSERT_EQ(nk_srf_patch_subdivide(root->child[2], s), 0);
        std::vector<nk_srf_patch*> patches(root->child, root->child + 4);
        patches.push_back(root->child[2]->child[3]);
        for (std::size_t k = 0; k < patches.size(); ++k) {
            nk_srf_patch* p = patches[k];
            ASSERT_NE(p, nullptr);
            if (k < 4) {
                EXPECT_EQ(p->parent, root);
                EXPECT_EQ(p->umin, rects[k][0]);
                EXPECT_EQ(p->umax, rects[k][1]);
                EXPECT_EQ(p->vmin, rects[k][2]);
                EXPECT_EQ(p->vmax, rects[k][3]);
            }
            for (int i = 0; i < 32; ++i)
                for (int j = 0; j < 32; ++j) {
                    // Dividing by 31 puts samples on both ends of each range, so the box is tested
                    // along the patch's borders too.
                    double u = p->umin + (p->umax - p->umin) * i / 31,
                           v = p->vmin + (p->vmax - p->vmin) * j / 31;
                    double x[3], ab[2];
                    nk_eval2_0(u, v, s, x);
                    EXPECT_TRUE(nk_obox_near(p->box, x, 1e-9, ab)) << "rat " << rat << " patch " << k;
                }
        }
        nk_srf_patch_free(&root);
        EXPECT_EQ(root, nullptr);
        nk_srf_holder_dispose(&h, s);
        release(s);
    }
}

TEST(SurfaceHolder, FreeingKeepsPatchesInUseAndTheKeepFlagCaches) {
    nk_pools_empty();
    kt::HeapScope heap;
    nk_surface* s = patch(0);
    nk_srf_holder h{s, nullptr, nullptr, nullptr, 1};
    int failed = 0;
    nk_srf_patch* root = nk_srf_holder_patch(&h, &failed);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(h.root, root);
    EXPECT_EQ(root->count, 1);
    EXPECT_EQ(nk_srf_holder_patch(&h, &failed), root);
    nk_srf_patch_free(&root);
    EXPECT_EQ(root, h.root) << "in use: not freed";
    ASSERT_EQ(nk_srf_patch_subdivide(root, s), 0);
    nk_srf_patch* lower_left = root->child[0];
    // A non-zero count marks the child as in use, so it has to outlive the root that is freed
    // below and lose its parent pointer.
    lower_left->count = 1;
    root->count = 0;
    // Otherwise the holder would still point at the freed root when it is disposed of.
    h.root = nullptr;
    nk_srf_patch_free(&root);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(lower_left->parent, nullptr) << "a parentless root of its own";
    lower_left->count = 0;
    nk_srf_patch_free(&lower_left);
    EXPECT_EQ(lower_left, nullptr);
    // With the flag already set on entry the request must return null, although the holder still
    // has a surface to build a root from.
    failed = 1;
    EXPECT_EQ(nk_srf_holder_patch(&h, &failed), nullptr) << "the caller's failure flag";
    nk_srf_holder_dispose(&h, s);
    release(s);
    nk_pools_empty();
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
}  // namespace surface_holder_test
