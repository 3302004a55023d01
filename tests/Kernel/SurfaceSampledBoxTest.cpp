#include "SurfaceSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Vec = std::vector<double>;
using Net = std::vector<std::vector<Vec>>;

nk_surface* random_bicubic(std::mt19937& rng) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Net P(4, std::vector<Vec>(4, Vec(3)));
    for (auto& row : P)
        for (auto& p : row)
            for (double& c : p) c = d(rng);
    const Vec k{0, 0, 0, 1, 1, 1};
    return kt::make_surface(3, 3, 3, k, k, P);
}

// The box over a 100 x 100 grid of [ua, ub] x [va, vb].
void grid_box(nk_surface* s, double ua, double va, double ub, double vb, double* lo, double* hi) {
    std::fill(lo, lo + 3, 1e300);
    std::fill(hi, hi + 3, -1e300);
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            double p[3];
            nk_srf_eval_point(ua + (ub - ua) * i / 99.0, va + (vb - va) * j / 99.0, s, p);
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
        }
}

// The sampled box against the dense grid's: every side within slack, and the
// points of the 5 x 5 grid every sampling takes inside (a pass that grows
// the box by at most half the tolerance ends the work).
void expect_close(nk_surface* s, double ua, double va, double ub, double vb, const double* lo,
                  const double* hi, double tol) {
    double glo[3], ghi[3];
    grid_box(s, ua, va, ub, vb, glo, ghi);
    for (int c = 0; c < 3; ++c) {
        // The border and the grids of 4 and 8 miss a bicubic's extremes by a
        // small part of its extent.
        const double slack = tol + 0.05 * (ghi[c] - glo[c]);
        EXPECT_NEAR(lo[c], glo[c], slack) << c;
        EXPECT_NEAR(hi[c], ghi[c], slack) << c;
    }
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            double p[3];
            nk_srf_eval_point(ua + (ub - ua) * i / 4, va + (vb - va) * j / 4, s, p);
            for (int c = 0; c < 3; ++c) {
                EXPECT_LE(lo[c], p[c]);
                EXPECT_GE(hi[c], p[c]);
            }
        }
}

TEST(SurfaceSampledBox, CloseToTheDenseGrid) {
    std::mt19937 rng(86);
    for (double tol : {1e-6, 0.05})
        for (int trial = 0; trial < 10; ++trial) {
            nk_surface* s = random_bicubic(rng);
            ASSERT_NE(s, nullptr);
            double lo[3], hi[3];
            nk_box box{lo, hi};
            EXPECT_EQ(nk_srf_sample_box(s, 0, 0, 1, 1, 3, nullptr, nullptr, tol, &box, 0, nullptr), 0);
            expect_close(s, 0, 0, 1, 1, lo, hi, tol);
            nk_srf_free(&s);
        }
}

int parameters(void*, double u, double v, void*, double* out) {
    out[0] = u;
    out[1] = v;
    return 0;
}

TEST(SurfaceSampledBox, CallbackAndLimits) {
    // A linear function converges at once: its box is the rectangle padded by
    // a tenth of the tolerance.
    double lo[2], hi[2];
    nk_box box{lo, hi};
    EXPECT_EQ(nk_srf_sample_box(nullptr, 0.25, -1, 2, 3, 2, parameters, nullptr, 0.01, &box, 0, nullptr), 0);
    EXPECT_NEAR(lo[0], 0.25 - 0.001, 1e-15);
    EXPECT_NEAR(hi[0], 2 + 0.001, 1e-15);
    EXPECT_NEAR(lo[1], -1 - 0.001, 1e-15);
    EXPECT_NEAR(hi[1], 3 + 0.001, 1e-15);

    struct Case {
        int lower_flag, upper_flag;
        double lower, upper;
        int want;
    };
    const Case cases[] = {
        {0, 1, 0, 2.5, 0},  // inside
        {0, 1, 0, 1.9, 1},  // u reaches 2
        {1, 0, 0.3, 0, 1},  // u starts at 0.25
        {0, 0, 5, -5, 0},   // unflagged limits are ignored
    };
    for (const Case& c : cases) {
        const int lf[2] = {c.lower_flag, 0}, uf[2] = {c.upper_flag, 0};
        const double l[2] = {c.lower, 0}, u[2] = {c.upper, 0};
        const nk_sample_limits limits{lf, uf, l, u};
        EXPECT_EQ(nk_srf_sample_box(nullptr, 0.25, -1, 2, 3, 2, parameters, nullptr, 0.01, &box, 1, &limits),
                  c.want)
            << c.lower << " " << c.upper;
        // Without checking the limits play no part.
        EXPECT_EQ(nk_srf_sample_box(nullptr, 0.25, -1, 2, 3, 2, parameters, nullptr, 0.01, &box, 0, &limits),
                  0);
    }
}

TEST(SurfaceSampledBox, PatchAndWholeSurface) {
    const Vec k{0, 0, 0, 0.5, 1, 1, 1};  // two cubic spans per direction
    nk_surface* s = kt::make_surface(3, 3, 3, k, k, kt::grid_points(5, 5, 3));
    ASSERT_NE(s, nullptr);
    double lo[3], hi[3];
    nk_box box{lo, hi};
    EXPECT_EQ(nk_srf_sampled_box(s, 0, &box), 0);
    // Every patch sampled: each one's dense box nearly inside the merged one.
    for (double u : {0.0, 0.5})
        for (double v : {0.0, 0.5}) {
            double plo[3], phi[3];
            grid_box(s, u, v, u + 0.5, v + 0.5, plo, phi);
            for (int c = 0; c < 3; ++c) {
                EXPECT_LE(lo[c], plo[c] + 0.05 * (phi[c] - plo[c]));
                EXPECT_GE(hi[c], phi[c] - 0.05 * (phi[c] - plo[c]));
            }
        }
    // The current patch alone.
    nk_srf_locate(0.75, 0.25, s);
    EXPECT_EQ(nk_srf_sampled_box(s, 1, &box), 0);
    expect_close(s, 0.5, 0, 1, 0.5, lo, hi, 1e-6);
    nk_srf_free(&s);
}

}  // namespace
