/*
 * Checks the Catmull-Rom path and its span formula against values worked out by hand. A path is
 * its first control point followed, for each span, by the span's start, its samples and its end,
 * so inner control points appear twice. The tests pin that layout first, then the count and
 * indices for many sizes, and last the position and slope within one span.
 */
#include "ExternalLibraries/Corvel/base/src/spline.h"

#include <gtest/gtest.h>

#include <vector>

namespace spline_test {
namespace {

using corvel::catmull_rom_path;
using corvel::catmull_rom_point;
using v2 = corvel::vec_t<2, double>;

void expect_points(const std::vector<v2>& got, const std::vector<v2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(got[k][0], want[k][0], 1e-15) << "point " << k;
        EXPECT_NEAR(got[k][1], want[k][1], 1e-15) << "point " << k;
    }
}

TEST(CatmullRom, TwoPointsRepeatTheirEndsAsNeighbours) {
    // Midway a span is (-a + 9b + 9c - d) / 16; with a = b = 0 and c = d = 1 that is 0.5.
    expect_points(catmull_rom_path({v2(0, 0), v2(1, 0)}, 1), {v2(0, 0), v2(0, 0), v2(0.5, 0), v2(1, 0)});
}

TEST(CatmullRom, RepeatedEndPointBendsTheFirstSpan) {
    const auto path = catmull_rom_path({v2(0, 0), v2(1, 0), v2(2, 0)}, 1);
    // The first span has neighbours 0 and 2, giving (9 - 2) / 16 = 0.4375.
    expect_points(path, {v2(0, 0), v2(0, 0), v2(0.4375, 0), v2(1, 0), v2(1, 0), v2(1.5625, 0), v2(2, 0)});
}

TEST(CatmullRom, ZeroSamplesGiveSpanEndsOnly) {
    expect_points(catmull_rom_path({v2(0, 0), v2(1, 2), v2(3, 1)}, 0),
                  {v2(0, 0), v2(0, 0), v2(1, 2), v2(1, 2), v2(3, 1)});
}

TEST(CatmullRom, OutputCountFollowsControlAndSampleCounts) {
    for (int N = 1; N <= 6; ++N)
        for (int n = 0; n <= 5; ++n) {
            std::vector<v2> points;
            for (int i = 0; i < N; ++i) points.emplace_back(i * 1.5, (i % 2) * 2.0);
            const auto path = catmull_rom_path(points, n);
            // Three points with one sample give 1 + 2 * 3 = 7.
            ASSERT_EQ(path.size(), size_t(1 + (N - 1) * (n + 2))) << N << " points, " << n << " samples";
            // Each span starts at its control point and ends at the next.
            for (int i = 0; i + 1 < N; ++i) {
                EXPECT_EQ(path[1 + i * (n + 2)], points[i]);
                EXPECT_NEAR(path[(i + 1) * (n + 2)][0], points[i + 1][0], 1e-14);
                EXPECT_NEAR(path[(i + 1) * (n + 2)][1], points[i + 1][1], 1e-14);
            }
        }
    EXPECT_TRUE(catmull_rom_path({}, 3).empty());
    EXPECT_THROW(catmull_rom_path({v2(0, 0), v2(1, 0)}, -1), corvel::data_error);
}

TEST(CatmullRom, SpanPointInterpolatesAndIsSymmetric) {
    const v2 a(0, 0), b(1, 1), c(3, 1), d(4, 0);
    EXPECT_EQ(catmull_rom_point(a, b, c, d, 0), b);
    EXPECT_NEAR(catmull_rom_point(a, b, c, d, 1)[0], 3, 1e-15);
    // A mirror-symmetric span has its middle on the mirror axis, with the
    // tangent (c - a) / 2 at its start.
    EXPECT_NEAR(catmull_rom_point(a, b, c, d, 0.5)[0], 2, 1e-15);
    EXPECT_NEAR(catmull_rom_point(a, b, c, d, 0.5)[1], 1.125, 1e-15);
    const double e = 1e-7;
    // A forward difference; the expected slope is ((3, 1) - (0, 0)) / 2.
    const v2 slope = (catmull_rom_point(a, b, c, d, e) - b) / e;
    EXPECT_NEAR(slope[0], 1.5, 1e-6);
    EXPECT_NEAR(slope[1], 0.5, 1e-6);
}

}  // namespace
}  // namespace spline_test
