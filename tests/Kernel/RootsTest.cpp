/*
 * Checks the polynomial root finders and the arithmetic around them. Plain polynomials are vectors
 * of coefficients with the constant term first; to_bernstein turns them into the second form, so
 * both finders can be run on the same polynomial and compared with known roots. The helpers
 * power_roots and bern_roots own the output buffer and cut it to the number of roots found.
 * Further tests cover root search in a bracket through a callback, the switch from stack to heap
 * scratch, and products, derivatives and weights of spline segments.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_roots.h"
#include "Kernel/nk_spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Poly = std::vector<double>;

// Both inputs need at least one coefficient. Degrees add up, so the result has a.size() + b.size()
// - 1 entries; {-r, 1} stands for x - r.
Poly multiply(const Poly& a, const Poly& b) {
    Poly out(a.size() + b.size() - 1, 0.0);
    int degree = 0;
    nk_poly_mul(a.data(), static_cast<int>(a.size()) - 1, b.data(), static_cast<int>(b.size()) - 1,
                out.data(), &degree);
    EXPECT_EQ(degree, static_cast<int>(out.size()) - 1);
    return out;
}

// Power form on [0, 1] to Bernstein form of the same degree.
Poly to_bernstein(const Poly& a) {
    int d = static_cast<int>(a.size()) - 1;
    auto binom = [](int n, int k) {
        double r = 1.0;
        // After step i the value is the binomial of n - k + i over i, a whole number, so the
        // division leaves no remainder for the small degrees used here.
        for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
        return r;
    };
    // Coefficient j is the sum over i <= j of C(j, i) / C(d, i) * a[i]. For (x - 0.5)^2 = {0.25,
    // -1, 1} this gives 0.25, then 0.25 - 1/2 = -0.25, then 0.25 - 1 + 1 = 0.25.
    Poly b(a.size(), 0.0);
    for (int j = 0; j <= d; ++j)
        for (int i = 0; i <= j; ++i) b[j] += binom(j, i) / binom(d, i) * a[i];
    return b;
}

// The count is handed out separately, because the returned list is empty both for no roots (0) and
// for the zero polynomial (-1). The flags ilo and ihi say whether a root exactly at that end
// counts.
std::vector<double> power_roots(const Poly& c, double lo, int ilo, double hi, int ihi, int* count) {
    std::vector<double> out(c.size() + 2, -99.0);
    *count = nk_poly_roots(c.data(), static_cast<int>(c.size()) - 1, lo, ilo, hi, ihi, out.data());
    out.resize(std::max(*count, 0));
    return out;
}

std::vector<double> bern_roots(const Poly& b, double x0, int i0, double x1, int i1) {
    // The two spare entries and the -99 fill keep an unwritten slot from looking like a root in
    // [0, 1].
    std::vector<double> out(b.size() + 2, -99.0);
    int n = nk_bern_roots(b.data(), static_cast<int>(b.size()) - 1, x0, i0, x1, i1, out.data());
    out.resize(std::max(n, 0));
    return out;
}

TEST(PolyRoots, SmallCases) {
    // The double root of {0.25, -1, 1} is reported once. The same x^2 - 1 on [-1, 1] has no roots
    // with both flags 0 and two with both flags 1.
    struct Case {
        Poly c;
        double lo, hi;
        int ilo, ihi;
        int count;
        std::vector<double> roots;
    } cases[] = {
        {{-1, 0, 1}, -2, 2, 1, 1, 2, {-1, 1}},
        {{-1, 0, 1}, -1, 1, 0, 0, 0, {}},
        {{-1, 0, 1}, -1, 1, 1, 1, 2, {-1, 1}},
        {{0.25, -1, 1}, 0, 1, 1, 1, 1, {0.5}},
        {{0, 0, 0}, 0, 1, 1, 1, -1, {}},
        {{3}, 0, 1, 1, 1, 0, {}},
        {{-0.3, 1}, 0, 1, 0, 0, 1, {0.3}},
        {{0, 1}, 0, 1, 0, 1, 0, {}},
        // Leading coefficients below the noise floor are dropped.
        {{-0.5, 1, 1e-300}, 0, 1, 1, 1, 1, {0.5}},
    };
    for (const Case& c : cases) {
        int count = 0;
        std::vector<double> got = power_roots(c.c, c.lo, c.ilo, c.hi, c.ihi, &count);
        // Fatal on a mismatch, since the loop reads as many entries as the case lists.
        ASSERT_EQ(count, c.count) << c.c.size() << " " << c.lo << " " << c.hi;
        for (std::size_t i = 0; i < c.roots.size(); ++i) EXPECT_NEAR(got[i], c.roots[i], 1e-12);
    }
}

TEST(BernRoots, SmallCases) {
    // Bernstein coefficients of degree 1 are the values at the two ends: {1, -1} falls from 1 to
    // -1 and is zero halfway. With {0, 1} the root sits on the lower end and counts only if i0 is
    // 1.
    EXPECT_EQ(bern_roots({1, -1}, 0, 0, 1, 0), std::vector<double>{0.5});
    EXPECT_EQ(bern_roots({0, 1}, 0, 1, 1, 0), std::vector<double>{0.0});
    EXPECT_TRUE(bern_roots({0, 1}, 0, 0, 1, 0).empty());
    EXPECT_EQ(bern_roots({1, 0}, 0, 0, 1, 1), std::vector<double>{1.0});
    EXPECT_TRUE(bern_roots({1, 0}, 0, 0, 1, 0).empty());
    // (x - 0.5)^2 on [0, 1]: a touching root is found by the derivative level.
    std::vector<double> touch = bern_roots({0.25, -0.25, 0.25}, 0, 1, 1, 1);
    ASSERT_EQ(touch.size(), 1u);
    EXPECT_NEAR(touch[0], 0.5, 1e-12);
    // On another interval: x - 3 over [2, 5].
    std::vector<double> shifted = bern_roots({-1, 2}, 2, 1, 5, 1);
    // The values run from -1 at 2 to 2 at 5, so the zero lies a third of the way along: 2 + 3 / 3
    // = 3.
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_NEAR(shifted[0], 3.0, 1e-14);
    // A degree of NK_BERN_MAX_DEGREE + 1 needs one more coefficient than its degree. The function
    // is called directly because bern_roots would turn the -1 into an empty list.
    std::vector<double> too_high(NK_BERN_MAX_DEGREE + 2, 1.0);
    double out[NK_BERN_MAX_DEGREE + 3];
    EXPECT_EQ(nk_bern_roots(too_high.data(), NK_BERN_MAX_DEGREE + 1, 0, 1, 1, 1, out), -1);
}

double cos_minus_x(double x, void*) { return std::cos(x) - x; }

struct Counted {
    int calls = 0;
};
double counted_line(double x, void* data) {
    ++static_cast<Counted*>(data)->calls;
    // 1e-17 is below 2^-52, about 2.2e-16, so the value at 0 already passes for zero although the
    // function has no change of sign.
    return x < 0.5 ? 1e-17 : x;
}

TEST(RootBracket, EndsAndBrent) {
    Counted counter;
    // f(a) is below 2^-52: answered before f(b) is looked at.
    EXPECT_EQ(nk_root_bracket(0.0, 1.0, 0.0, counted_line, &counter), 0.0);
    EXPECT_EQ(counter.calls, 1);
    // cos(x) - x is 1 at 0 and about -0.46 at 1, so the ends bracket a root.
    double r = nk_root_bracket(0.0, 1.0, 0.0, cos_minus_x, nullptr);
    EXPECT_NEAR(r, 0.7390851332151607, 1e-15);
    // nk_zeroin takes the function values at both ends from the caller, here 1 and cos(1) - 1, and
    // then the tolerance.
    double loose = nk_zeroin(0.0, 1.0, 1.0, std::cos(1.0) - 1.0, 1e-4, cos_minus_x, nullptr);
    EXPECT_NEAR(loose, 0.7390851332151607, 1e-4);
}

// How far rounding the coefficients alone can move the simple root r:
// eps * sum |c_i| |r|^i / |p'(r)|. Clustered roots of high degree move by more
// than 1e-10 in any finder.
double root_condition(const Poly& c, double r) {
    // r has to be a simple root, otherwise slope is zero. For x - 0.5 the size is 0.5 + 0.5 = 1
    // and the slope 1, so the result is 2^-52.
    double size = 0.0, slope = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        size += std::fabs(c[i]) * std::pow(std::fabs(r), static_cast<double>(i));
        if (i > 0) slope += static_cast<double>(i) * c[i] * std::pow(r, static_cast<double>(i - 1));
    }
    return std::ldexp(1.0, -52) * size / std::fabs(slope);
}

// Seeded polynomials from known real roots times factors without real roots.
TEST(PolyRoots, SeededOracleInBothForms) {
    std::mt19937 rng(81);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        int degree = 1 + trial % 12;
        int complex_pairs = static_cast<int>(unit(rng) * (degree / 2 + 1));
        // Leaves at least one real root. For degree 6 the draw can give 3 pairs; 3 * 2 > 5 cuts
        // them to 2, which leaves 6 - 4 = 2 real roots.
        if (complex_pairs * 2 > degree - 1) complex_pairs = (degree - 1) / 2;
        int real_count = degree - 2 * complex_pairs;
        std::vector<double> roots;
        while (static_cast<int>(roots.size()) < real_count) {
            double r = 0.02 + 0.96 * unit(rng);
            // Draws that fall within 1e-3 of an accepted root are thrown away, because nearly
            // equal roots would be too ill-conditioned to compare.
            bool apart =
                std::all_of(roots.begin(), roots.end(), [&](double q) { return std::fabs(q - r) >= 1e-3; });
            if (apart) roots.push_back(r);
        }
        // The finders are expected to return roots in ascending order, so the known ones are
        // compared in that order.
        std::sort(roots.begin(), roots.end());
        Poly p{1.0};
        for (double r : roots) p = multiply(p, {-r, 1.0});
        for (int k = 0; k < complex_pairs; ++k) {
            // The factor is (x - re)^2 + im^2. With im at least 0.05 it stays above zero and adds
            // no real root.
            double re = -1.0 + 3.0 * unit(rng), im = 0.05 + unit(rng);
            p = multiply(p, {re * re + im * im, -2.0 * re, 1.0});
        }
        int count = 0;
        std::vector<double> got = power_roots(p, 0.0, 1, 1.0, 1, &count);
        ASSERT_EQ(count, real_count) << "trial " << trial;
        for (int i = 0; i < real_count; ++i)
            EXPECT_NEAR(got[i], roots[i], 1e-10 + 64.0 * root_condition(p, roots[i])) << "trial " << trial;
        std::vector<double> bern = bern_roots(to_bernstein(p), 0.0, 1, 1.0, 1);
        ASSERT_EQ(static_cast<int>(bern.size()), real_count) << "trial " << trial;
        for (int i = 0; i < real_count; ++i)
            EXPECT_NEAR(bern[i], roots[i], 1e-10 + 64.0 * root_condition(p, roots[i])) << "trial " << trial;
    }
}

TEST(PolyRoots, HeapScratchAgreesWithStack) {
    // The roots are 0.2 and 0.7; x^2 + 0.1x + 0.5 has the discriminant 0.01 - 2 and adds none.
    Poly p = multiply(multiply({-0.2, 1}, {-0.7, 1}), {0.5, 0.1, 1});
    Poly padded = p;
    padded.resize(23, 0.0);  // degree 22, above the stack limit
    int small_count = 0, padded_count = 0;
    std::vector<double> small = power_roots(p, 0, 1, 1, 1, &small_count);
    kt::HeapScope scope;
    std::vector<double> big = power_roots(padded, 0, 1, 1, 1, &padded_count);
    EXPECT_GT(scope.heap.allocations, 0);
    // Exact equality: the zero leading coefficients are dropped, so only the place of the scratch
    // memory may differ, not the arithmetic.
    EXPECT_EQ(big, small);

    // The same quartic raised to degree 9 in Bernstein form: heap tables.
    Poly b = to_bernstein(p);
    for (int d = 4; d < 9; ++d) {
        Poly up(d + 2);
        up[0] = b[0];
        up[d + 1] = b[d];
        // Raises the degree by one without changing the polynomial. For {1, -1} and d = 1 the new
        // middle value is (1 * 1 + 1 * -1) / 2 = 0, giving {1, 0, -1}.
        for (int i = 1; i <= d; ++i) up[i] = (i * b[i - 1] + (d + 1 - i) * b[i]) / (d + 1);
        b = up;
    }
    // The call with the padded polynomial has already allocated in this scope, so only growth from
    // here on proves that this call uses the heap.
    long before = scope.heap.allocations;
    std::vector<double> raised = bern_roots(b, 0, 1, 1, 1);
    EXPECT_GT(scope.heap.allocations, before);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_NEAR(raised[0], 0.2, 1e-12);
    EXPECT_NEAR(raised[1], 0.7, 1e-12);
    // Everything allocated within the scope has been freed again.
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(PolyArithmetic, SubAndMul) {
    double out[6] = {7, 7, 7, 7, 7, 7};
    int degree = 5;
    double a[] = {1, 2}, b[] = {1, 1, 3};
    nk_poly_sub(a, 1, b, 2, out, &degree);
    EXPECT_EQ(degree, 2);
    // The shorter operand counts as zero beyond its degree: 1 - 1, 2 - 1, 0 - 3.
    EXPECT_EQ((Poly{out, out + 3}), (Poly{0, 1, -3}));
    nk_poly_sub(b, 2, a, 1, out, &degree);
    EXPECT_EQ((Poly{out, out + 3}), (Poly{0, -1, 3}));
    out[0] = 7;
    // Degree -1 stands for the zero polynomial. The product has degree -1 too, and the 7 shows
    // that out is not written.
    nk_poly_mul(a, -1, b, 2, out, &degree);
    EXPECT_EQ(degree, -1);
    EXPECT_EQ(out[0], 7);
}

// A power-form segment of the given coefficients (rows of width dim + rat).
nk_spline* power_segment(const std::vector<Poly>& rows, int rat, int dim) {
    // Row i holds the coefficients of t^i for all columns, so n rows give degree n - 1. The nodes
    // are filled along the next chain, and a row must not be wider than dim + rat.
    nk_spline* s = nk_spline_obtain(static_cast<int>(rows.size()) - 1, rat, 102, dim);
    nk_snode* node = s->node0;
    for (const Poly& row : rows) {
        std::copy(row.begin(), row.end(), node->Pw);
        node = node->next;
    }
    return s;
}

TEST(PolyArithmetic, HodographDotAndWeight) {
    // C(t) = (1 + 2t + 3t^2, t^3) with weights 1 + t + 0 + 2t^3 in the last column.
    nk_spline* c = power_segment({{1, 0, 1}, {2, 0, 1}, {3, 0, 0}, {0, 1, 2}}, 1, 2);
    *c->node0->t = 2.0;
    *c->noden->t = 5.0;
    double w[4];
    int degree = 0;
    nk_poly_weight(c, w, &degree);
    EXPECT_EQ(degree, 3);
    EXPECT_EQ((Poly{w, w + 4}), (Poly{1, 1, 0, 2}));

    nk_spline* dc = nk_poly_hodograph(c, nullptr);
    ASSERT_NE(dc, nullptr);
    // Row i is multiplied by i and moved down one place, the weight column included: {3, 0, 0}
    // becomes {6, 0, 0} and {0, 1, 2} becomes {0, 3, 6}. The interval from 2 to 5 is carried over
    // and does not scale the coefficients.
    EXPECT_EQ(dc->m, 2);
    EXPECT_EQ(dc->rat, 1);
    EXPECT_EQ(*dc->node0->t, 2.0);
    EXPECT_EQ(*dc->noden->t, 5.0);
    std::vector<Poly> rows;
    for (nk_snode* n = dc->node0; n; n = n->next) rows.emplace_back(n->Pw, n->Pw + 3);
    EXPECT_EQ(rows, (std::vector<Poly>{{2, 0, 1}, {6, 0, 0}, {0, 3, 6}}));

    // C . C' over the two coordinates: (1+2t+3t^2)(2+6t) + t^3 * 3t^2.
    double dot[6];
    // The last argument restricts the sum to the two coordinates and so leaves out the weights.
    // The first product gives 2 + 10t + 18t^2 + 18t^3 and the second adds 3t^5.
    nk_poly_dot(c, dc, dot, &degree, 2);
    EXPECT_EQ(degree, 5);
    EXPECT_EQ((Poly{dot, dot + 6}), (Poly{2, 10, 18, 18, 0, 3}));
    nk_poly_dot(nullptr, dc, dot, &degree, 2);
    EXPECT_EQ(degree, -1);

    // A constant has no derivative segment, so the result is null. Without a weight column the
    // weight is the constant polynomial 1.
    nk_spline* constant = power_segment({{4, 4}}, 0, 2);
    EXPECT_EQ(nk_poly_hodograph(constant, nullptr), nullptr);
    nk_poly_weight(constant, w, &degree);
    EXPECT_EQ(degree, 0);
    EXPECT_EQ(w[0], 1.0);
    nk_spline_release(&constant);
    nk_spline_release(&dc);
    nk_spline_release(&c);
}

}  // namespace
