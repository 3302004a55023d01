#include "SurfaceSupport.h"

#include "Kernel/nk_srf_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Vec = std::vector<double>;
using Net = std::vector<std::vector<Vec>>;

// A quadratic direction carrying the knot 0.5 twice: its lines are a
// quadratic Bezier split at the middle, so one occurrence can go unchanged.
Net doubled(int other, int dim, bool along_v, int rat) {
    Net base = kt::grid_points(along_v ? other : 3, along_v ? 3 : other, dim, rat);
    auto mix = [&](const Vec& a, const Vec& b, double wa, double wb) {
        Vec r(a.size());
        for (std::size_t k = 0; k < a.size(); ++k) r[k] = wa * a[k] + wb * b[k];
        return r;
    };
    auto split = [&](const Vec& P0, const Vec& P1, const Vec& P2) {
        Vec M = mix(mix(P0, P1, 0.5, 0.5), mix(P1, P2, 0.5, 0.5), 0.5, 0.5);
        return std::vector<Vec>{P0, mix(P0, P1, 0.5, 0.5), M, mix(P1, P2, 0.5, 0.5), P2};
    };
    Net out;
    if (along_v) {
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
            int status = 9;
            EXPECT_NEAR(nk_srf_remove_knot(s, along_v ? 1 : 0, -1, 1, &status), 0.0, 1e-12);
            EXPECT_EQ(status, 0);
            nk_srf_locate(0.6, 0.6, s);
            nk_srf_remove_knot(s, along_v ? 1 : 0, -1, 0, &status);
            EXPECT_EQ(status, 0);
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

TEST(SurfaceKnotRemoval, TestModeAndRefusals) {
    const Vec quad{0, 0, 0.5, 1, 1};
    nk_surface* s = kt::make_surface(3, 2, 2, quad, quad, kt::grid_points(4, 4, 3, 0));
    std::vector<double> before;
    for (nk_srf_node* r = s->node0; r; r = r->vnext)
        for (nk_srf_node* n = r; n; n = n->unext) before.insert(before.end(), n->Pw, n->Pw + 3);
    nk_srf_locate(0.6, 0.6, s);
    int status = 9;
    EXPECT_GT(nk_srf_remove_knot(s, 1, -1, 1, &status), 0.0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nk_srf_remove_knot(s, 1, 0, 0, &status), 0.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(nk_srf_remove_knot(nullptr, 1, -1, 0, &status), 0.0);
    EXPECT_EQ(status, 1);
    std::vector<double> after;
    for (nk_srf_node* r = s->node0; r; r = r->vnext)
        for (nk_srf_node* n = r; n; n = n->unext) after.insert(after.end(), n->Pw, n->Pw + 3);
    EXPECT_EQ(after, before);
    EXPECT_EQ(s->nv, 2);
    nk_srf_free(&s);
}

}  // namespace
