/*
 * Checks the vector, tolerance, parameter and small solver functions against values worked out by
 * hand, a plain loop or a brute-force sampler. Most tests are tables of inputs with an expected
 * return code and result, and they stress the edges: zero length, parallel input, limits met
 * exactly and outputs that overlap inputs. `bits` serves where results must agree to the last bit,
 * and `expect_vec` where a few units of rounding are allowed. Random tests use fixed seeds, so a
 * failure repeats.
 */
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace primitives_test {
namespace {

// Comparing the bit patterns also tells 0.0 from -0.0, which == does not.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The length comes from the expected values, so got may be longer and its remaining entries go
// unchecked.
void expect_vec(const double* got, std::vector<double> expected, const char* what) {
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(got[i], expected[i]) << what << " [" << i << "]";
}

TEST(Primitives, WrittenOutDimensionsEqualTheLoop) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-1e3, 1e3);
    double a[5], b[5];
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 5; ++i) a[i] = coord(rng), b[i] = coord(rng);
        for (int n = 2; n <= 4; ++n) {
            // The loop adds from index 0 upwards, and the functions must round exactly as it does.
            // Grouping the terms otherwise, say a0 b0 + (a1 b1 + a2 b2), could change the last bit
            // and fail the test.
            double dot = 0, len2 = 0, dist2 = 0, dist1 = 0, norm1 = 0, sum = 0;
            for (int i = 0; i < n; ++i) {
                dot += a[i] * b[i];
                len2 += a[i] * a[i];
                double d = b[i] - a[i];
                dist2 += d * d;
                dist1 += std::fabs(d);
                norm1 += std::fabs(a[i]);
                sum += a[i];
            }
            ASSERT_EQ(bits(nk_vec_dot(a, b, n)), bits(dot));
            ASSERT_EQ(bits(nk_vec_len2(a, n)), bits(len2));
            ASSERT_EQ(bits(nk_vec_len(a, n)), bits(std::sqrt(len2)));
            ASSERT_EQ(bits(nk_vec_dist2(a, b, n)), bits(dist2));
            ASSERT_EQ(bits(nk_vec_dist(a, b, n)), bits(std::sqrt(dist2)));
            ASSERT_EQ(bits(nk_vec_dist1(a, b, n)), bits(dist1));
            ASSERT_EQ(bits(nk_vec_norm1(a, n)), bits(norm1));
            ASSERT_EQ(bits(nk_vec_sum(a, n)), bits(sum));
        }
    }
    // An empty vector gives a sum of zero.
    EXPECT_EQ(nk_vec_dot(a, b, 0), 0.0);
    EXPECT_EQ(nk_vec_len2(a, 0), 0.0);
}

TEST(Primitives, VectorResults) {
    // One entry more than the vectors have, because the homogeneous form at the end writes a
    // weight after the three coordinates.
    double a[3] = {1, 2, 3}, b[3] = {4, -5, 6}, c[3] = {0.5, 0.25, -1}, out[4];
    nk_vec_add(a, b, out, 3);
    expect_vec(out, {5, -3, 9}, "add");
    nk_vec_sub(a, b, out, 3);
    expect_vec(out, {-3, 7, -3}, "sub");
    nk_vec_mid(a, b, out, 3);
    expect_vec(out, {2.5, -1.5, 4.5}, "mid");
    // The position of the factor decides what it multiplies: here it is a + 2b, so 1 + 2 * 4 = 9.
    // In axpy it is 2a + b, so 2 * 1 + 4 = 6.
    nk_vec_add_scaled(a, 2, b, out, 3);
    expect_vec(out, {9, -8, 15}, "add_scaled");
    nk_vec_sub_scaled(a, 2, b, out, 3);
    expect_vec(out, {-7, 12, -9}, "sub_scaled");
    nk_vec_axpy(2, a, b, out, 3);
    expect_vec(out, {6, -1, 12}, "axpy");
    nk_vec_scale_sub(2, a, b, out, 3);
    expect_vec(out, {-2, 9, 0}, "scale_sub");
    nk_vec_lin_comb(2, a, -1, b, out, 3);
    expect_vec(out, {-2, 9, 0}, "lin_comb");
    nk_vec_add2_scaled(c, 1, a, 2, b, out, 3);
    expect_vec(out, {9.5, -7.75, 14}, "add2_scaled");
    nk_vec_lin_comb3(1, a, 1, b, 2, c, out, 3);
    expect_vec(out, {6, -2.5, 7}, "lin_comb3");
    nk_vec_mul(a, b, out, 3);
    expect_vec(out, {4, -10, 18}, "mul");
    nk_vec_mul_scaled(0.5, a, b, out, 3);
    expect_vec(out, {2, -5, 9}, "mul_scaled");
    nk_vec_cross(a, b, out);
    expect_vec(out, {27, 6, -13}, "cross");
    // Relies on out still holding a x b from the call above.
    EXPECT_DOUBLE_EQ(nk_vec_triple(c, a, b), nk_vec_dot(c, out, 3));
    EXPECT_DOUBLE_EQ(nk_vec_cross_len(a, b), std::sqrt(27.0 * 27 + 36 + 169));
    // The planar product is the z component of the cross product: 1 * -5 - 2 * 4 = -13. In two
    // dimensions nk_vec_cross_dim needs no reference vector, so null is accepted; in three it
    // gives the triple product with it.
    EXPECT_DOUBLE_EQ(nk_vec_cross2(a, b), -13);
    EXPECT_DOUBLE_EQ(nk_vec_cross_dim(nullptr, a, b, 2), -13);
    EXPECT_DOUBLE_EQ(nk_vec_cross_dim(c, a, b, 3), nk_vec_triple(c, a, b));
    EXPECT_DOUBLE_EQ(nk_vec_dot_diff(b, a, c, 3), 1.5 - 1.75 - 3);

    // In place: the output is the first input.
    double y[3] = {1, 2, 3};
    nk_vec_add_scaled_inplace(2, b, y, 3);
    expect_vec(y, {9, -8, 15}, "add_scaled_inplace");
    // Takes back the step before, 9 - 2 * 4 = 1, and so restores y for the next call.
    nk_vec_sub_scaled_inplace(2, b, y, 3);
    expect_vec(y, {1, 2, 3}, "sub_scaled_inplace");
    nk_vec_sub(y, b, y, 3);
    expect_vec(y, {-3, 7, -3}, "sub into a");

    // Negation must turn 0.0 into -0.0. Computing 0 - x would give +0.0 and fail the sign check.
    double z[2] = {0.0, -2.0};
    nk_vec_negate(z, z, 2);
    EXPECT_TRUE(std::signbit(z[0]));
    EXPECT_EQ(z[1], 2.0);
    double s1[2] = {1, 2}, s2[2] = {3, 4};
    nk_vec_swap(s1, s2, 2);
    expect_vec(s1, {3, 4}, "swap");
    expect_vec(s2, {1, 2}, "swap");

    // The last entry is the weight 2. The coordinates are divided by it and the weight itself is
    // kept, so going back gives the starting values.
    double h[4] = {2, 4, 6, 2};
    nk_vec_from_homog(h, h, 3);
    expect_vec(h, {1, 2, 3, 2}, "from_homog in place");
    nk_vec_to_homog(h, out, 3);
    expect_vec(out, {2, 4, 6, 2}, "to_homog");

    // The line is the z axis, so the height 5 of x plays no part and sqrt(1 + 1) remains.
    double x[3] = {1, 1, 5}, p[3] = {0, 0, 0}, d[3] = {0, 0, 1};
    EXPECT_DOUBLE_EQ(nk_point_line_dist(x, p, d), std::sqrt(2.0));
}

TEST(Primitives, NormalisationAndFrames) {
    // A vector too short to have a usable direction is set to zero and reported with 0, not
    // divided by its length.
    double tiny[3] = {1e-17, 0, 0};
    EXPECT_EQ(nk_vec_normalize(tiny, 3), 0);
    expect_vec(tiny, {0, 0, 0}, "tiny");
    double v2[2] = {3, 4};
    EXPECT_EQ(nk_vec_normalize(v2, 2), 1);
    expect_vec(v2, {0.6, 0.8}, "normalize");

    // The last argument is the least length to normalise. At 1.0 the vector of length 0.5 is
    // copied as it is with result 0; at 0.1 it becomes a unit vector with result 1.
    double src[2] = {0.5, 0}, dst[2] = {9, 9};
    EXPECT_EQ(nk_vec_unit_copy(src, dst, 2, 1.0), 0);
    expect_vec(dst, {0.5, 0}, "unit_copy below min");
    EXPECT_EQ(nk_vec_unit_copy(src, dst, 2, 0.1), 1);
    expect_vec(dst, {1, 0}, "unit_copy");

    double v[3] = {0, 0, 2}, u[3], w[3], out[3];
    nk_vec3_frame(v, u, w, out);
    expect_vec(u, {0, 0, 1}, "frame u");
    expect_vec(w, {1, 0, 0}, "frame w");
    // The comparison above treats -0.0 as equal to 0.0, so the sign of this zero is pinned down
    // separately.
    EXPECT_TRUE(std::signbit(w[2]));
    expect_vec(out, {0, 1, 0}, "frame out");
    // With a zero direction only u is written, as zero. The same array can stand for both other
    // outputs because neither is touched.
    double zero[3] = {0, 0, 0}, keep[3] = {7, 7, 7};
    nk_vec3_frame(zero, u, keep, keep);
    expect_vec(u, {0, 0, 0}, "frame of zero");
    expect_vec(keep, {7, 7, 7}, "untouched");

    // Code 1 means the first vector is zero, 2 the second, 3 both, 4 that they are parallel and 0
    // that the product is usable. Opposite directions count as parallel, and so does a deviation
    // of 1e-9.
    struct Case {
        double a[3], b[3];
        int expected;
    } cases[] = {
        {{1, 0, 0}, {2, 0, 0}, 4}, {{0, 0, 0}, {1, 0, 0}, 1}, {{1, 0, 0}, {0, 0, 0}, 2},
        {{0, 0, 0}, {0, 0, 0}, 3}, {{1, 0, 0}, {0, 1, 0}, 0}, {{1, 0, 0}, {-1, 1e-9, 0}, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(nk_vec_cross_test(c.a, c.b, out), c.expected);
    double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
    nk_vec_cross_test(a, b, out);
    expect_vec(out, {0, 0, 1}, "cross_test out");
}

TEST(Primitives, Parameters) {
    EXPECT_EQ(nk_clamp(-1, 0, 1), 0);
    EXPECT_EQ(nk_clamp(2, 0, 1), 1);
    EXPECT_EQ(nk_clamp(0.5, 0, 1), 0.5);
    // The ends belong to the outside: t = 0 gives -1 and t = 1 gives 1, and only values strictly
    // between give 0. Values beyond an end are moved onto it.
    struct SideCase {
        double t, expected_t;
        int expected;
    } sides[] = {{0, 0, -1}, {-1, 0, -1}, {1, 1, 1}, {3, 1, 1}, {0.5, 0.5, 0}};
    for (const auto& c : sides) {
        double t = c.t;
        EXPECT_EQ(nk_clamp_side(&t, 0, 1), c.expected) << c.t;
        EXPECT_EQ(t, c.expected_t);
    }
    double s = 0.5;
    EXPECT_EQ(nk_lerp_param(2, 4, &s), 0);
    EXPECT_EQ(s, 3);
    // This value is not interpolated: the call returns 1 and leaves it as it was. A null pointer
    // is answered in the same way.
    s = 1e15;
    EXPECT_EQ(nk_lerp_param(2, 4, &s), 1);
    EXPECT_EQ(s, 1e15);
    EXPECT_EQ(nk_lerp_param(2, 4, nullptr), 1);

    // A parameter already in [a, b] stays, both ends included. Others move by whole periods: 7 on
    // [2, 4] becomes 7 - 2 * 2 = 3. From above, 2 on [0, 1] ends at 1 and not at 0.
    struct WrapCase {
        double a, b, t, expected;
    } wraps[] = {{0, 1, 1.25, 0.25}, {0, 1, -0.25, 0.75}, {0, 1, 2, 1},  {0, 1, 1, 1},
                 {0, 1, 0, 0},       {2, 4, 7, 3},        {2, 4, -1, 3}, {0, 1, 0.5, 0.5}};
    for (const auto& c : wraps) {
        double t = c.t;
        nk_wrap_periodic(c.a, c.b, &t);
        EXPECT_DOUBLE_EQ(t, c.expected) << c.t << " on [" << c.a << ", " << c.b << "]";
    }
}

TEST(Primitives, ArcMidpoint) {
    // The third argument is the centre on entry and the midpoint on return. For opposite end
    // points the direction of the midpoint is undefined, so the call fails and the centre stays.
    double p[2] = {1, 0}, l[2] = {0, 1}, c[2] = {0, 0};
    EXPECT_EQ(nk_arc_midpoint(p, l, c), 0);
    expect_vec(c, {std::sqrt(0.5), std::sqrt(0.5)}, "midpoint");
    double q[2] = {-1, 0}, centre[2] = {0, 0};
    EXPECT_EQ(nk_arc_midpoint(p, q, centre), -1);
    expect_vec(centre, {0, 0}, "unchanged");
}

// Distance between p + s u and q - t v at (s, t).
double pair_dist2(const double* p, const double* u, const double* q, const double* v, double s, double t) {
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = p[i] + s * u[i] - (q[i] - t * v[i]);
    return nk_vec_len2(d, 3);
}

TEST(Primitives, SegmentDistanceMatchesASampler) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> coord(-2, 2), len(0.1, 3);
    const int steps = 60;
    for (int round = 0; round < 10000; ++round) {
        double p[3], q[3], u[3], v[3], n[3], st[2];
        for (int i = 0; i < 3; ++i)
            p[i] = coord(rng), q[i] = coord(rng), u[i] = coord(rng), v[i] = coord(rng);
        nk_vec_normalize(u, 3);
        nk_vec_normalize(v, 3);
        nk_vec_cross(u, v, n);
        // The distance function is given the unit normal of both directions, which nearly parallel
        // ones do not determine well, so such rounds are skipped.
        if (nk_vec_len(n, 3) < 1e-3) continue;
        nk_vec_normalize(n, 3);
        double a = len(rng), b = len(rng);
        double d2 = nk_seg_seg_dist2(p, u, v, n, a, b, q, st);
        ASSERT_GE(st[0], 0.0);
        ASSERT_LE(st[0], a);
        ASSERT_GE(st[1], 0.0);
        ASSERT_LE(st[1], b);
        // The returned parameters must lie on the segments and reproduce the returned distance, so
        // the two results cannot drift apart.
        ASSERT_NEAR(d2, pair_dist2(p, u, q, v, st[0], st[1]), 1e-9) << round;
        double best = 1e300;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps; ++j)
                best = std::min(best, pair_dist2(p, u, q, v, a * i / steps, b * j / steps));
        // Tested from one side only: a grid of 61 by 61 points can miss the true minimum and lie
        // above it, but not below it beyond rounding.
        ASSERT_LE(d2, best + 1e-9) << round;
    }
}

TEST(ToleranceTests, WithinTolerance) {
    // a and b are 5 apart, 25 squared and 7 by the sum of absolute differences. The near and
    // small2 functions take a squared limit, the others a length, and each limit is inclusive.
    // With no coordinates every test holds, and a negative limit fails even for identical points.
    double a[3] = {0, 0, 0}, b[3] = {3, 4, 0}, far[3] = {100, 0, 0};
    struct Case {
        const char* name;
        int got, expected;
    } cases[] = {
        {"within n0", nk_vec_within(a, far, 0, 0), 1},
        {"within_l1 n0", nk_vec_within_l1(a, far, 0, 0), 1},
        {"near n0", nk_vec_near(a, far, 0, 0), 1},
        {"small n0", nk_vec_is_small(far, 0, 0), 1},
        {"small2 n0", nk_vec_is_small2(far, 0, 0), 1},
        {"within equal", nk_vec_within(b, b, 0, 3), 1},
        {"within 5 inclusive", nk_vec_within(a, b, 5, 3), 1},
        {"within 4.99", nk_vec_within(a, b, 4.99, 3), 0},
        {"within_l1 7", nk_vec_within_l1(a, b, 7, 3), 1},
        {"within_l1 6.9", nk_vec_within_l1(a, b, 6.9, 3), 0},
        {"near 25", nk_vec_near(a, b, 25, 3), 1},
        {"near 24", nk_vec_near(a, b, 24, 3), 0},
        {"near negative", nk_vec_near(a, a, -1, 1), 0},
        {"near zero limit", nk_vec_near(b, b, 0, 3), 1},
        {"small 5 is a length", nk_vec_is_small(b, 5, 3), 1},
        {"small 4.9", nk_vec_is_small(b, 4.9, 3), 0},
        {"small2 25", nk_vec_is_small2(b, 25, 3), 1},
        {"small2 5", nk_vec_is_small2(b, 5, 3), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

    // The tolerance grows with the size of the data: a difference of 1 is equal at 1e9, while 1e-6
    // is not at 1.
    double tiny[3] = {1e-9, 0, 0}, big1[3] = {1e9, 0, 0}, big2[3] = {1e9 + 1, 0, 0};
    EXPECT_EQ(nk_vec_equal(a, tiny, 3), 1);
    EXPECT_EQ(nk_vec_equal(big1, big2, 3), 1);
    double one[3] = {1, 0, 0}, other[3] = {1 + 1e-6, 0, 0};
    EXPECT_EQ(nk_vec_equal(one, other, 3), 0);

    // The sign tells same from opposite direction, with a slope of 1e-3 still accepted. A zero
    // first vector gives 3 whether or not the second is zero, and a zero second one alone gives 2.
    struct ParallelCase {
        double a[3], b[3];
        int expected;
    } parallels[] = {{{0, 0, 0}, {0, 0, 0}, 3},    {{1, 0, 0}, {-1, 1e-3, 0}, -1}, {{1, 0, 0}, {0, 1, 0}, 0},
                     {{1, 0, 0}, {2, 1e-3, 0}, 1}, {{1, 0, 0}, {0, 0, 0}, 2},      {{0, 0, 0}, {1, 0, 0}, 3}};
    for (const auto& c : parallels) EXPECT_EQ(nk_vec_parallel(c.a, c.b, 3), c.expected);
    EXPECT_EQ(nk_sign_tol(0.5, 1), 0);
    EXPECT_EQ(nk_sign_tol(1.5, 1), 1);
    EXPECT_EQ(nk_sign_tol(-1.5, 1), -1);
    EXPECT_EQ(nk_sign_tol(1, 1), 0);
}

TEST(ToleranceTests, SmallSolvers) {
    double out[2] = {7, 7};
    // Each row is two coefficients and a right-hand side. The second row here is twice the first,
    // so there is no single solution and out is set to zero. The next system is 2x + y = 5 and x +
    // 3y = 10, solved by (1, 3).
    EXPECT_EQ(nk_solve2x2(out, 1, 2, 3, 2, 4, 6), 0);
    expect_vec(out, {0, 0}, "singular");
    EXPECT_EQ(nk_solve2x2(out, 2, 1, 5, 1, 3, 10), 1);
    expect_vec(out, {1, 3}, "solved");
    EXPECT_EQ(nk_solve2x2(out, 1e-12, 0, 1, 0, 1, 1), 0) << "solution beyond 1e10 of the data";

    // The count is -1 when all coefficients are zero and every x solves the equation. A double
    // root is reported once, and roots come in ascending order even for negative a. In the last
    // row the small root 1e-8 would be lost by subtracting two numbers near 1e8, so it needs a
    // form without that cancellation.
    struct QuadCase {
        double a, b, c;
        int expected;
        std::vector<double> roots;
    } quads[] = {{0, 0, 0, -1, {}},  {0, 0, 1, 0, {}}, {1, -3, 2, 2, {1, 2}},  {1, 2, 1, 1, {-1}},
                 {0, 2, -4, 1, {2}}, {1, 0, 1, 0, {}}, {-1, 0, 4, 2, {-2, 2}}, {1, -1e8, 1, 2, {1e-8, 1e8}}};
    for (const auto& c : quads) {
        double r[2] = {0, 0};
        EXPECT_EQ(nk_quadratic_roots(c.a, c.b, c.c, r), c.expected) << c.a << " " << c.b << " " << c.c;
        for (std::size_t i = 0; i < c.roots.size(); ++i)
            EXPECT_NEAR(r[i], c.roots[i], 1e-12 * std::fabs(c.roots[i]));
    }

    // Solves p - q = x r + y s: (1, 2) is 1 * (1, 0) + 1 * (0, 2). With parallel tangents only the
    // longer is used, by projection: (1 * 2) / (2 * 2) = 0.5. Two zero tangents leave nothing to
    // measure along.
    double p[3] = {2, 3, 0}, q[3] = {1, 1, 0}, r[3] = {1, 0, 0}, s[3] = {0, 2, 0};
    EXPECT_EQ(nk_tangent_coords(p, q, r, s, out), 1);
    expect_vec(out, {1, 1}, "tangent coords");
    double rp[3] = {2, 0, 0};
    EXPECT_EQ(nk_tangent_coords(p, q, r, rp, out), 1);
    expect_vec(out, {0, 0.5}, "parallel tangents use the longer");
    double zero[3] = {0, 0, 0};
    EXPECT_EQ(nk_tangent_coords(p, q, zero, zero, out), 0);

    // The heights 5e-7 and 2e-6 lie on either side of the tolerance. Three collinear points fix no
    // plane, so any fourth point is coplanar with them.
    double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, up[3] = {0.3, 0.3, 5e-7},
           off[3] = {0, 0, 2e-6};
    EXPECT_EQ(nk_pts_coplanar(o, x, y, up), 1);
    EXPECT_EQ(nk_pts_coplanar(o, x, y, off), 0);
    double x2[3] = {2, 0, 0};
    EXPECT_EQ(nk_pts_coplanar(o, x, x2, off), 1) << "collinear";

    // The second point is the corner, and the normal is the product of the directions from it to
    // the first and to the third. Degenerate input returns 1 but still yields a unit vector: one
    // perpendicular to the line if the points are collinear, the z axis if they coincide.
    double normal[3];
    EXPECT_EQ(nk_tri_normal(x, o, y, 3, normal), 0);
    expect_vec(normal, {0, 0, 1}, "normal");
    EXPECT_EQ(nk_tri_normal(o, x, x2, 3, normal), 1);
    EXPECT_NEAR(nk_vec_len(normal, 3), 1.0, 1e-15);
    EXPECT_NEAR(normal[0], 0.0, 1e-15) << "perpendicular to the line";
    EXPECT_EQ(nk_tri_normal(o, o, o, 3, normal), 1);
    expect_vec(normal, {0, 0, 1}, "all coincide");
    EXPECT_EQ(nk_tri_normal(y, o, x, 2, normal), 0);
    expect_vec(normal, {0, 0, -1}, "clockwise 2D");
    EXPECT_EQ(nk_tri_normal(o, o, x, 2, normal), 1);
}

TEST(ToleranceTests, DerivativeListsAndTransform) {
    // Left unset because the tests compare only the addresses that the nodes point to.
    double v[6][3];
    nk_snode n[3];
    nk_snode* head = nk_deriv_list3(&n[0], &n[1], &n[2], v[0], v[1], v[2]);
    EXPECT_EQ(head, &n[0]);
    EXPECT_EQ(n[0].prev, nullptr);
    EXPECT_EQ(n[0].next->Pw, v[1]);
    EXPECT_EQ(n[1].next->Pw, v[2]);
    EXPECT_EQ(n[2].next, nullptr);
    EXPECT_EQ(n[2].prev->prev, &n[0]);

    // Six nodes form a triangle: 0, then 1 and 2, then 3, 4 and 5. A step along u leads from 0 to
    // 1 to 3, one along v from 0 to 2 to 5, and node 4 is reached from both 1 and 2.
    nk_srf_node g[6];
    nk_deriv_grid2(&g[0], &g[1], &g[2], &g[3], &g[4], &g[5], v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_EQ(g[0].unext->Pw, v[1]);
    EXPECT_EQ(g[0].unext->unext->Pw, v[3]);
    EXPECT_EQ(g[0].vnext->Pw, v[2]);
    EXPECT_EQ(g[0].vnext->vnext->Pw, v[5]);
    EXPECT_EQ(g[0].unext->vnext, g[0].vnext->unext);
    EXPECT_EQ(g[0].unext->vnext->Pw, v[4]);
    EXPECT_EQ(g[3].unext, nullptr);
    EXPECT_EQ(g[5].vnext, nullptr);
    EXPECT_EQ(g[0].uprev, nullptr);

    // The last column holds the translation and the last row the weight. The point (1, 1) becomes
    // (2 + 1, 2 + 2) = (3, 4) with weight 2, so (1.5, 2) after the division.
    double r0[3] = {2, 0, 1}, r1[3] = {0, 2, 2}, r2[3] = {0, 0, 2}, *m[3] = {r0, r1, r2};
    double p[2] = {1, 1}, out[2];
    EXPECT_EQ(nk_xform_point(m, p, out, 2, 2), 0);
    expect_vec(out, {1.5, 2}, "xform");
    double z[3] = {0, 0, 0};
    // The weight is now 0, so the call fails and leaves the coordinates before the division.
    m[2] = z;
    EXPECT_EQ(nk_xform_point(m, p, out, 2, 2), -1);
    expect_vec(out, {3, 4}, "undivided");
}

}  // namespace
}  // namespace primitives_test
