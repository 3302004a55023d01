/*
 * Checks the B-spline basis routines, for curves and surfaces, plain and rational, against values
 * obtained another way. Curve rows are compared with a textbook recursion and with central
 * differences, and surface products with products of curve rows. Rational rows must reduce to the
 * plain ones for equal weights, sum to 1, and match difference quotients of the next lower order.
 * The surface routines keep scratch tables between calls, so a later test replaces the global
 * allocation hooks to call them while they are busy, and then follows the scratch until it is
 * freed.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_basis.h"
#include "Kernel/nk_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Row = std::vector<double>;

// The k-th derivative of N_{i,p} on the full knot vector U by the textbook
// recursion, N_{i,0} being 1 on the half-open span `span` only.
double cox_de_boor(const std::vector<double>& U, int i, int p, int k, int span, double x) {
    // A polynomial of degree p has no derivative beyond order p, and this test also ends the
    // recursion when orders are left over.
    if (k > p) return 0.0;
    // The span is chosen by index, not by comparing x with the knots, so at a knot the recursion
    // takes the same side as the routine under test.
    if (p == 0) return i == span ? 1.0 : 0.0;
    // a and b are the support lengths of the two functions of lower degree. Where knots coincide a
    // length is 0 and its term is dropped, the usual reading of 0 / 0.
    double a = U[static_cast<std::size_t>(i + p)] - U[static_cast<std::size_t>(i)];
    double b = U[static_cast<std::size_t>(i + p + 1)] - U[static_cast<std::size_t>(i + 1)];
    if (k == 0) {
        double left =
            a == 0 ? 0.0 : (x - U[static_cast<std::size_t>(i)]) / a * cox_de_boor(U, i, p - 1, 0, span, x);
        double right = b == 0 ? 0.0
                              : (U[static_cast<std::size_t>(i + p + 1)] - x) / b *
                                    cox_de_boor(U, i + 1, p - 1, 0, span, x);
        return left + right;
    }
    // Differentiating lowers degree and order together: N' = p * (N_{i,p-1} / a - N_{i+1,p-1} /
    // b), with the remaining k - 1 orders left to the inner calls.
    double left = a == 0 ? 0.0 : cox_de_boor(U, i, p - 1, k - 1, span, x) / a;
    double right = b == 0 ? 0.0 : cox_de_boor(U, i + 1, p - 1, k - 1, span, x) / b;
    return p * (left - right);
}

// Rows 0 .. n of the span at index s of U (the functions N_{s-p} .. N_s).
std::vector<Row> reference_rows(const std::vector<double>& U, int s, int p, double x, int n) {
    // Entry j belongs to function s - p + j, so U must reach from index s - p to s + p + 1. With p
    // = 2 and s = 3 that is U[1] to U[6].
    std::vector<Row> rows(static_cast<std::size_t>(n + 1), Row(static_cast<std::size_t>(p + 1)));
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= p; ++j)
            rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] =
                cox_de_boor(U, s - p + j, p, k, s, x);
    return rows;
}

struct Rows {
    // Prefilled with 99 so that an entry the routine skips cannot pass for a 0. The pointers aim
    // into the rows' own storage, so the rows must not be resized afterwards.
    Rows(int n, int p) : data(static_cast<std::size_t>(n + 1), Row(static_cast<std::size_t>(p + 1), 99.0)) {
        for (auto& r : data) pointers.push_back(r.data());
    }
    std::vector<Row> data;
    std::vector<double*> pointers;
};

// High derivatives grow large, so tolerances are scaled by the row's largest entry; the floor of 1
// keeps them absolute for small rows.
double magnitude(const Row& row) {
    double m = 1.0;
    for (double v : row) m = std::fmax(m, std::fabs(v));
    return m;
}

TEST(Basis, UniformAndClampedCubics) {
    const double uniform[] = {0, 1, 2, 3, 4, 5, 6, 7};
    Rows r(0, 3);
    // The routine gets the address of the span's left knot and works with knots on both sides of
    // it. Here x = 3.5 is the middle of the span from 3 to 4, where the outer functions are (1 -
    // 0.5)^3 / 6 = 1/48.
    nk_basis_derivs(uniform + 3, 3, 3.5, r.pointers.data(), 0);
    const double expected[] = {1.0 / 48, 23.0 / 48, 23.0 / 48, 1.0 / 48};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(r.data[0][static_cast<std::size_t>(j)], expected[j], 1e-15);

    // Clamped start, first span of length 2.
    const double clamped[] = {0, 0, 0, 2, 4, 6};
    Rows c(1, 3);
    // Six knots serve degree 3: three up to the span's start and three after it. At the clamped
    // start the slope is 3 / (2 - 0) = 1.5, with opposite signs on the first two functions.
    nk_basis_derivs(clamped + 2, 3, 0.0, c.pointers.data(), 1);
    EXPECT_EQ(c.data[0], (Row{1, 0, 0, 0}));
    EXPECT_EQ(c.data[1], (Row{-1.5, 1.5, 0, 0}));
    Row one(4, 99.0);
    nk_basis_deriv(clamped + 2, 3, 0.0, one.data(), 1);
    EXPECT_EQ(one, c.data[1]);
}

TEST(Basis, OrdersAboveTheDegreeAreZero) {
    const double knots[] = {0, 1, 2, 3, 4, 5};
    Rows r(5, 2);
    // For quadratics, orders 3 to 5 must be written as zeros over the 99s, not left alone.
    nk_basis_derivs(knots + 2, 2, 2.3, r.pointers.data(), 5);
    for (int k = 3; k <= 5; ++k) EXPECT_EQ(r.data[static_cast<std::size_t>(k)], (Row{0, 0, 0})) << k;
    Row one(3, 99.0);
    nk_basis_deriv(knots + 2, 2, 2.3, one.data(), 3);
    EXPECT_EQ(one, (Row{0, 0, 0}));
}

// Random knot vectors with interior multiplicities up to p, degrees 1 to 7,
// every order up to p + 1, against the recursion and central differences.
TEST(Basis, MatchesTheRecursionOnRandomKnots) {
    std::mt19937 random(104);
    std::uniform_real_distribution<double> gap(0.25, 1.25), unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        int p = 1 + trial % 7;
        std::vector<double> U;
        double t = -3.0;
        while (static_cast<int>(U.size()) < 4 * p + 8) {
            t += gap(random);
            // A knot is repeated 1 to p times, so the functions stay continuous. The last run may
            // carry the vector past the 4 * p + 8 knots asked for.
            int mult = 1 + static_cast<int>(random() % static_cast<unsigned>(p));
            for (int i = 0; i < mult; ++i) U.push_back(t);
        }
        // Room for the recursion's last function past any span chosen below.
        for (int i = 0; i < p + 2; ++i) U.push_back(t += gap(random));
        // A span of positive length with p knots on either side.
        int s = p + static_cast<int>(random() % static_cast<unsigned>(U.size() - 2 * p - 2));
        while (U[static_cast<std::size_t>(s + 1)] == U[static_cast<std::size_t>(s)]) ++s;
        ASSERT_LT(s + p + 1, static_cast<int>(U.size()));
        double lo = U[static_cast<std::size_t>(s)], hi = U[static_cast<std::size_t>(s + 1)];
        // Stays 5 percent of the span away from both ends, so that x + h and x - h below remain in
        // the same polynomial piece.
        double x = lo + (hi - lo) * (0.05 + 0.9 * unit(random));
        int n = p + 1;
        Rows r(n, p);
        nk_basis_derivs(&U[static_cast<std::size_t>(s)], p, x, r.pointers.data(), n);
        auto expected = reference_rows(U, s, p, x, n);
        for (int k = 0; k <= n; ++k) {
            const Row& got = r.data[static_cast<std::size_t>(k)];
            const Row& want = expected[static_cast<std::size_t>(k)];
            double scale = magnitude(want);
            for (int j = 0; j <= p; ++j)
                EXPECT_NEAR(got[static_cast<std::size_t>(j)], want[static_cast<std::size_t>(j)],
                            1e-12 * scale)
                    << "p " << p << " order " << k << " entry " << j;
            Row single(static_cast<std::size_t>(p + 1), 99.0);
            nk_basis_deriv(&U[static_cast<std::size_t>(s)], p, x, single.data(), k);
            for (int j = 0; j <= p; ++j)
                EXPECT_NEAR(single[static_cast<std::size_t>(j)], want[static_cast<std::size_t>(j)],
                            1e-12 * scale);
            double sum = 0.0;
            for (double v : got) sum += v;
            // The functions sum to 1 throughout the span, so the derivatives of that sum are 0.
            EXPECT_NEAR(sum, k == 0 ? 1.0 : 0.0, 1e-12 * scale) << "partition of unity, order " << k;
        }
        // Central differences of each order give the next.
        double h = 1e-6 * (hi - lo);
        Rows plus(n, p), minus(n, p);
        nk_basis_derivs(&U[static_cast<std::size_t>(s)], p, x + h, plus.pointers.data(), n);
        nk_basis_derivs(&U[static_cast<std::size_t>(s)], p, x - h, minus.pointers.data(), n);
        for (int k = 1; k <= p; ++k) {
            double scale = magnitude(r.data[static_cast<std::size_t>(k)]);
            for (int j = 0; j <= p; ++j) {
                // The subtraction of nearly equal values loses digits, hence the looser bound of
                // 1e-5 against 1e-12 above.
                double diff = (plus.data[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j)] -
                               minus.data[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j)]) /
                              (2 * h);
                EXPECT_NEAR(diff, r.data[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)],
                            1e-5 * scale);
            }
        }
    }
}

TEST(Basis, RationalRows) {
    const double knots[] = {0, 0, 0, 1, 3, 4};
    Rows b(3, 2);
    nk_basis_derivs(knots + 2, 2, 0.4, b.pointers.data(), 3);
    // Equal weights: the B-spline rows themselves, also when computed in place.
    const double equal[] = {2.5, 2.5, 2.5};
    Rows r(3, 2);
    nk_basis_rational_derivs(2, b.pointers.data(), 3, equal, r.pointers.data());
    for (int k = 0; k <= 3; ++k)
        for (int j = 0; j <= 2; ++j)
            EXPECT_NEAR(r.data[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)],
                        b.data[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)], 1e-14);
    // Other weights, in place: R sums to one, its derivatives to zero, and R'
    // is the difference quotient of R.
    const double weights[] = {1.0, 0.5, 2.0};
    // Input and output are the same rows, so a routine that overwrote a value it still needed
    // would fail the checks below.
    auto rational_at = [&](double x, int n) {
        Rows rows(n, 2);
        nk_basis_derivs(knots + 2, 2, x, rows.pointers.data(), n);
        nk_basis_rational_derivs(2, rows.pointers.data(), n, weights, rows.pointers.data());
        return rows.data;
    };
    auto at = rational_at(0.4, 2);
    for (int k = 0; k <= 2; ++k) {
        double sum = 0;
        for (double v : at[static_cast<std::size_t>(k)]) sum += v;
        EXPECT_NEAR(sum, k == 0 ? 1.0 : 0.0, 1e-14);
    }
    double h = 1e-6;
    auto plus = rational_at(0.4 + h, 1), minus = rational_at(0.4 - h, 1);
    for (int k = 1; k <= 2; ++k)
        for (int j = 0; j <= 2; ++j)
            EXPECT_NEAR((plus[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j)] -
                         minus[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j)]) /
                            (2 * h),
                        at[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)], 1e-6);
}

// A four-level product table [du][dv][iu] -> row, owned by the test.
struct Table {
    // Lays the table out flat in four vectors. With orders 2 and 2 and degree 2 in u there are 3 *
    // 3 * 3 = 27 rows; [1][2] is block 1 * 3 + 2 = 5, which starts at flat[15].
    Table(int nu, int nv, int pu, int pv) {
        values.assign(static_cast<std::size_t>((nu + 1) * (nv + 1) * (pu + 1)),
                      Row(static_cast<std::size_t>(pv + 1)));
        rows.resize(static_cast<std::size_t>((nu + 1) * (nv + 1)));
        orders.resize(static_cast<std::size_t>(nu + 1));
        // flat has to be complete before addresses into it are taken below, since push_back may
        // move its storage.
        for (std::size_t i = 0; i < values.size(); ++i) flat.push_back(values[i].data());
        for (int a = 0; a <= nu; ++a) {
            for (int b = 0; b <= nv; ++b) {
                std::size_t at = static_cast<std::size_t>(a * (nv + 1) + b);
                rows[at] = &flat[at * static_cast<std::size_t>(pu + 1)];
            }
            orders[static_cast<std::size_t>(a)] = &rows[static_cast<std::size_t>(a * (nv + 1))];
        }
    }
    double**** get() { return orders.data(); }
    std::vector<Row> values;
    std::vector<double*> flat;
    std::vector<double**> rows;
    std::vector<double***> orders;
};

// The tests pass ku + 1 and kv + 2, the left ends of the spans from 0 to 1 for degrees 2 and 3; u
// = 0.3 and v = 0.7 fall inside them.
const double ku[] = {0, 0, 1, 2, 3};
const double kv[] = {0, 0, 0, 1, 2, 4, 5};

TEST(Basis, SurfaceProductsAndRationalSurface) {
    int pu = 2, pv = 3, nu = 2, nv = 2;
    double u = 0.3, v = 0.7;
    Table t(nu, nv, pu, pv);
    ASSERT_EQ(nk_basis_surface_products(ku + 1, kv + 2, pu, pv, u, v, t.get(), nu, nv), 0);
    Rows bu(nu, pu), bv(nv, pv);
    // The expected products come from the curve routine, whose rows are checked independently by
    // the tests above.
    nk_basis_derivs(ku + 1, pu, u, bu.pointers.data(), nu);
    nk_basis_derivs(kv + 2, pv, v, bv.pointers.data(), nv);
    for (int a = 0; a <= nu; ++a)
        for (int b = 0; b <= nv; ++b)
            for (int i = 0; i <= pu; ++i)
                for (int j = 0; j <= pv; ++j)
                    EXPECT_DOUBLE_EQ(t.get()[a][b][i][j],
                                     bu.data[static_cast<std::size_t>(a)][static_cast<std::size_t>(i)] *
                                         bv.data[static_cast<std::size_t>(b)][static_cast<std::size_t>(j)]);

    // Equal weights leave the products unchanged; the routine works in place.
    std::vector<Row> wrows(static_cast<std::size_t>(pu + 1), Row(static_cast<std::size_t>(pv + 1), 3.0));
    std::vector<double*> weights;
    for (auto& r : wrows) weights.push_back(r.data());
    Table same(nu, nv, pu, pv);
    nk_basis_surface_products(ku + 1, kv + 2, pu, pv, u, v, same.get(), nu, nv);
    ASSERT_EQ(nk_basis_rational_surface(same.get(), weights.data(), same.get(), pu, pv, nu, nv), 0);
    for (int a = 0; a <= nu; ++a)
        for (int b = 0; b <= nv; ++b)
            for (int i = 0; i <= pu; ++i)
                for (int j = 0; j <= pv; ++j) EXPECT_NEAR(same.get()[a][b][i][j], t.get()[a][b][i][j], 1e-13);

    // Other weights: the (1, 0) rows are the u difference quotient of the (0, 0) rows.
    for (int i = 0; i <= pu; ++i)
        for (int j = 0; j <= pv; ++j)
            wrows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = 1.0 + 0.3 * i + 0.2 * j;
    // Unlike the table routine, this one gives a single order pair (du, dv), so a call needs just
    // one grid of pu + 1 rows by pv + 1 columns.
    auto rational = [&](double uu, double vv, int du, int dv) {
        std::vector<Row> out(static_cast<std::size_t>(pu + 1), Row(static_cast<std::size_t>(pv + 1)));
        std::vector<double*> rows;
        for (auto& r : out) rows.push_back(r.data());
        EXPECT_EQ(nk_basis_rational_surface_derivs(ku + 1, kv + 2, weights.data(), pu, pv, uu, vv,
                                                   rows.data(), du, dv),
                  0);
        return out;
    };
    double h = 1e-6;
    auto ru = rational(u, v, 1, 0), rv = rational(u, v, 0, 1);
    auto up = rational(u + h, v, 0, 0), um = rational(u - h, v, 0, 0);
    auto vp = rational(u, v + h, 0, 0), vm = rational(u, v - h, 0, 0);
    double sum = 0.0;
    for (auto& r : rational(u, v, 0, 0))
        for (double x : r) sum += x;
    EXPECT_NEAR(sum, 1.0, 1e-14);
    for (std::size_t i = 0; i <= static_cast<std::size_t>(pu); ++i)
        for (std::size_t j = 0; j <= static_cast<std::size_t>(pv); ++j) {
            EXPECT_NEAR((up[i][j] - um[i][j]) / (2 * h), ru[i][j], 1e-6);
            EXPECT_NEAR((vp[i][j] - vm[i][j]) / (2 * h), rv[i][j], 1e-6);
        }

    // A zero weight sum answers 1.
    for (auto& r : wrows) r.assign(r.size(), 0.0);
    std::vector<Row> out(static_cast<std::size_t>(pu + 1), Row(static_cast<std::size_t>(pv + 1)));
    std::vector<double*> rows;
    for (auto& r : out) rows.push_back(r.data());
    EXPECT_EQ(
        nk_basis_rational_surface_derivs(ku + 1, kv + 2, weights.data(), pu, pv, u, v, rows.data(), 1, 1), 1);
}

// An allocation hook that calls one surface routine while another may be running.
int nest_mode = 0, nested_result = 0;
// Runs inside an allocation made by a surface routine and calls such a routine again. nest_mode is
// cleared first, or an allocation made by the nested call would nest once more. The static tables
// fit orders 0 and 0 with degrees 2 and 3: one order pair, 3 rows of 4.
void* nesting_malloc(std::size_t bytes) {
    static double values[3][4];
    static double* row_pointers[3] = {values[0], values[1], values[2]};
    static double** level2[1] = {row_pointers};
    static double*** table[1] = {level2};
    static double ones[3][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    static double* weights[3] = {ones[0], ones[1], ones[2]};
    int mode = nest_mode;
    nest_mode = 0;
    if (mode == 1) nested_result = nk_basis_surface_products(ku + 1, kv + 2, 2, 3, 0.3, 0.7, table, 0, 0);
    if (mode == 2)
        nested_result =
            nk_basis_rational_surface_derivs(ku + 1, kv + 2, weights, 2, 3, 0.3, 0.7, row_pointers, 0, 0);
    return std::malloc(bytes);
}
void plain_free(void** block, std::size_t) {
    std::free(*block);
    *block = nullptr;
}

TEST(Basis, SurfaceScratchIsGuardedAndFreedWithDegreeZero) {
    // Start from no tables and an empty cleanup list.
    nk_run_cleanups();
    // Calls with both degrees 0 release the scratch, so the next real call must allocate and
    // thereby reaches the hook.
    nk_basis_surface_products(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
    nk_basis_rational_surface_derivs(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
    {
        nk_malloc_fn old_malloc = nk_malloc_hook;
        nk_free_fn old_free = nk_free_hook;
        nk_malloc_hook = nesting_malloc;
        nk_free_hook = plain_free;
        std::vector<Row> wrows(3, Row(4, 1.0));
        std::vector<double*> weights;
        for (auto& r : wrows) weights.push_back(r.data());
        std::vector<Row> out(3, Row(4));
        std::vector<double*> rows;
        for (auto& r : out) rows.push_back(r.data());
        // Each routine grows its scratch while busy: a nested call sees the flag.
        nest_mode = 2;
        nested_result = 0;
        EXPECT_EQ(nk_basis_rational_surface_derivs(ku + 1, kv + 2, weights.data(), 2, 3, 0.3, 0.7,
                                                   rows.data(), 0, 0),
                  0);
        // The nested call is turned away with -1 while the outer one still completes and answers
        // 0.
        EXPECT_EQ(nested_result, -1);
        nk_basis_surface_products(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
        Table t(1, 1, 2, 3);
        nest_mode = 1;
        nested_result = 0;
        EXPECT_EQ(nk_basis_surface_products(ku + 1, kv + 2, 2, 3, 0.3, 0.7, t.get(), 1, 1), 0);
        EXPECT_EQ(nested_result, -1);
        // What came from std::malloc must go back through plain_free, so tables and cleanup
        // entries are released before the old hooks return.
        nk_basis_surface_products(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
        nk_basis_rational_surface_derivs(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
        nk_run_cleanups();
        nk_malloc_hook = old_malloc;
        nk_free_hook = old_free;
    }
    kt::HeapScope scope;
    Table t(2, 2, 3, 3);
    ASSERT_EQ(nk_basis_surface_products(ku + 1, kv + 2, 2, 3, 0.3, 0.7, t.get(), 2, 2), 0);
    std::vector<Row> wrows(3, Row(4, 1.0));
    std::vector<double*> weights;
    for (auto& r : wrows) weights.push_back(r.data());
    std::vector<Row> out(3, Row(4));
    std::vector<double*> rows;
    for (auto& r : out) rows.push_back(r.data());
    ASSERT_EQ(
        nk_basis_rational_surface_derivs(ku + 1, kv + 2, weights.data(), 2, 3, 0.3, 0.7, rows.data(), 1, 1),
        0);
    // Warm tables: a repeat allocates nothing.
    long before = scope.heap.allocations;
    // Degrees are unchanged and the order in v is lower, so the existing scratch is large enough.
    ASSERT_EQ(
        nk_basis_rational_surface_derivs(ku + 1, kv + 2, weights.data(), 2, 3, 0.6, 0.2, rows.data(), 1, 0),
        0);
    EXPECT_EQ(scope.heap.allocations, before);
    EXPECT_FALSE(scope.heap.live.empty());
    EXPECT_EQ(nk_basis_surface_products(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0), -2);
    EXPECT_EQ(nk_basis_rational_surface_derivs(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0), 1);
    // Only the two cleanup entries are left; running the list frees them.
    EXPECT_EQ(scope.heap.live.size(), 2u);
    nk_run_cleanups();
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST(Basis, CurveRowsAllocateNothing) {
    kt::HeapScope scope;
    const double knots[] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    Rows r(3, 5);
    // Degree 5 gets ten knots: five up to the start of the span from 1 to 2, and five after it.
    nk_basis_derivs(knots + 4, 5, 1.5, r.pointers.data(), 3);
    Row one(6);
    nk_basis_deriv(knots + 4, 5, 1.5, one.data(), 2);
    // The test's own vectors do not pass through the hook, so the count is that of the two
    // routines alone.
    EXPECT_EQ(scope.heap.allocations, 0);
}

}  // namespace
