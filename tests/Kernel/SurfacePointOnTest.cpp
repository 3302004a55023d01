// Point-on tests through a surface holder: Newton on the held forms and the
// descent through the holder's patch quadtree.

#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_point_on.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The corners make the patch S(u, v) = (u, v, 0) for u in [0, 2] and v in [0, 1], so the x and y
// of a point over it are its foot parameters.
nk_surface* flat() {
    return kt::make_surface(3, 1, 1, {0, 2}, {0, 1}, {{{0, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {2, 1, 0}}});
}

// A bicubic Bezier patch, curved both ways.
nk_surface* dome() {
    // The first index is the v row and the second the u column. With control x and y evenly spaced
    // from 0 to 3, the patch is x = 3u, y = 3v, a height field that cannot fold over itself, so a
    // point on it has one parameter pair.
    std::vector<std::vector<std::vector<double>>> P(4, std::vector<std::vector<double>>(4));
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) P[j][i] = {double(i), double(j), 0.3 * std::sin(1.0 + i + 2.0 * j)};
    const std::vector<double> k{0, 0, 0, 1, 1, 1};
    return kt::make_surface(3, 3, 3, k, k, P);
}

TEST(SurfacePointOn, FlatPatchAndBoundary) {
    kt::HeapScope scope;
    nk_surface* s = flat();
    {
        nk_srf_holder h{s, nullptr, nullptr, nullptr, 0};
        nk_point_on_result r{};
        // Starting at 9 shows that the call itself writes the 0 checked below.
        int error = 9;
        const double p[3] = {0.5, 0.25, 0};
        EXPECT_EQ(nk_srf_point_on(p, &h, 1e-6, &r, &error), 1);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(r.found, 1);
        EXPECT_NEAR(r.uv[0], 0.5, 1e-12);
        EXPECT_NEAR(r.uv[1], 0.25, 1e-12);
        EXPECT_EQ(r.distance, 0.0);
        // Above the patch by 0.5: not on it; beside its u end: Newton stops there.
        const double above[3] = {1, 0.5, 0.5}, beside[3] = {3, 0.5, 0};
        EXPECT_EQ(nk_srf_point_on(above, &h, 1e-6, &r, &error), 0);
        double uv[2] = {1, 0.5}, S[3], d;
        // The pair is both start and result: x = 3 asks for u = 3, so u must end on the domain end
        // 2 exactly while v stays at 0.5.
        EXPECT_EQ(nk_srf_newton_point(&h, beside, uv, S, &d), 0);
        EXPECT_EQ(uv[0], 2.0);
        EXPECT_NEAR(uv[1], 0.5, 1e-12);
        // The holder goes first because its disposal still takes the surface.
        nk_srf_holder_dispose(&h, s);
    }
    nk_srf_free(&s);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(SurfacePointOn, CurvedPatchThroughTheTree) {
    kt::HeapScope scope;
    nk_surface* s = dome();
    {
        nk_srf_holder h{s, nullptr, nullptr, nullptr, 1};
        int error = 0;
        for (const auto& t : {std::pair{0.3, 0.7}, std::pair{0.9, 0.1}, std::pair{0.5, 0.5}}) {
            double p[3];
            nk_srf_eval_point(t.first, t.second, s, p);
            nk_point_on_result r{};
            EXPECT_EQ(nk_srf_point_on(p, &h, 1e-6, &r, &error), 1);
            EXPECT_NEAR(r.uv[0], t.first, 1e-8);
            EXPECT_NEAR(r.uv[1], t.second, 1e-8);
            EXPECT_LT(std::fabs(r.distance), 1e-9);
            // The patch's slope stays below 0.6, so raising the point by 0.01 leaves it more than
            // 0.008 away, far outside the 1e-6 tolerance.
            p[2] += 0.01;
            EXPECT_EQ(nk_srf_point_on(p, &h, 1e-6, &r, &error), 0);
        }
        // With side records Newton starts from the given sides.
        nk_srf_side side{nullptr};
        // Only entries 0 and 2 carry a record, yet both the u and the v flag must come back as 1.
        const nk_srf_side* sides[4] = {&side, nullptr, &side, nullptr};
        double p[3];
        nk_srf_eval_point(0.1, 0.2, s, p);
        nk_point_on_result r{};
        EXPECT_EQ(nk_srf_point_on_sides(p, &h, 1e-6, sides, &r, &error), 1);
        EXPECT_EQ(r.u.flag, 1);
        EXPECT_EQ(r.v.flag, 1);
        EXPECT_EQ(r.found, 1);
        // A null holder or a null result has to give 0, not a crash.
        EXPECT_EQ(nk_srf_point_on(p, nullptr, 1e-6, &r, &error), 0);
        EXPECT_EQ(nk_srf_point_on(p, &h, 1e-6, nullptr, &error), 0);
        nk_srf_holder_dispose(&h, s);
    }
    nk_srf_free(&s);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

}  // namespace
