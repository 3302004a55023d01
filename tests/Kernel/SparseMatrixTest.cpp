/*
 * Checks a sparse matrix with three storage types: sorted lists, trees, and a mixed type whose
 * upper rows are a packed lower triangle. Tests fill entries, set the row count by hand and then
 * convert or solve; the solver overwrites both the right-hand side and the matrix. Small systems
 * pin down pivot choice, dropped entries and refused row fills. Large random ones are judged by
 * their residual, computed from a separate copy of the entries, and up to a certain size by a
 * dense elimination. Entry memory is checked for reuse after clearing.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_sparse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

namespace {

// Owns the matrix and frees it at the end of the scope.
struct Matrix {
    Matrix(int n, int type) : m(nk_mat_new(n, type)) {}
    ~Matrix() { nk_mat_free(&m); }
    // Creation returns null for a place that the storage type cannot hold, so use this for valid
    // positions alone.
    void set(int r, int c, double v) { *nk_mat_entry_create(m, r, c) = v; }
    nk_mat* m;
};

// Follows the right links from the row's head, which gives the entries by ascending column once
// the row is a sorted list. Tree or mixed matrices have to be converted first.
std::vector<std::pair<int, double>> row_of(const nk_mat* m, int r) {
    std::vector<std::pair<int, double>> out;
    for (const nk_mat_entry* e = m->row[r]; e; e = e->right) out.push_back({e->col, e->value});
    return out;
}

TEST(SparseMatrix, ScaledPivotingPicksTheRelativelyLargest) {
    // The score is the candidate's size divided by the largest entry of its row. In the first case
    // 1000 / 1e6 = 0.001 loses to 1 / 1 = 1, although 1000 is the larger number.
    struct Case {
        double a0, a1, b0, b1;
        double left_in_row0;  // the pivot row's remaining entry after division
    };
    // (1000, 1e6) scores 0.001 against (1, 1)'s 1; equal scores keep the upper row.
    for (Case c : {Case{1000, 1e6, 1, 1, 1.0}, Case{1, 1, 1, -1, 1.0}, Case{1, -1, 1, 1, -1.0}}) {
        Matrix a(2, NK_MAT_LISTS);
        a.set(0, 0, c.a0), a.set(0, 1, c.a1), a.set(1, 0, c.b0), a.set(1, 1, c.b1);
        // Creating entries does not replace this step: the tests set the number of rows in use
        // before they solve or convert.
        a.m->rows = 2;
        // The solution is chosen first and the right-hand side is built from it, so the result can
        // be compared directly.
        double x[2] = {1.5, -2.0};
        double rhs[2] = {c.a0 * x[0] + c.a1 * x[1], c.b0 * x[0] + c.b1 * x[1]};
        int status = -1;
        nk_mat_solve(a.m, rhs, 1, &status);
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(rhs[0], x[0], 1e-9);
        EXPECT_NEAR(rhs[1], x[1], 1e-9);
        auto row0 = row_of(a.m, 0);
        // The pivot row ends up as row 0, divided by its pivot and without it. Had the first case
        // kept its upper row, 1e6 / 1000 = 1000 would stand here instead of 1.
        ASSERT_EQ(row0.size(), 1u);
        EXPECT_EQ(row0[0].first, 1);
        EXPECT_DOUBLE_EQ(row0[0].second, c.left_in_row0);
    }
}

TEST(SparseMatrix, ZeroRowIsSingular) {
    Matrix a(3, NK_MAT_TREES);
    // Row 1 gets no entry, so no pivot can be found for it, and the status must change from 0 to
    // 1.
    a.set(0, 0, 2), a.set(0, 2, 1), a.set(2, 1, 1), a.set(2, 2, 3);
    a.m->rows = 3;
    double rhs[3] = {1, 2, 3};
    int status = 0;
    nk_mat_solve(a.m, rhs, 1, &status);
    EXPECT_EQ(status, 1);
}

TEST(SparseMatrix, TinyPackedEntriesVanishOnConversion) {
    Matrix a(4, NK_MAT_MIXED);
    // The two tiny values enclose the limit: 2^-104 disappears on conversion and 2^-103 survives.
    // With capacity 4 the packed rows are 0 and 1, so both pass through the packed half.
    a.set(1, 0, std::ldexp(1.0, -104));
    a.set(1, 1, 3.0);
    a.set(0, 0, std::ldexp(1.0, -103));
    a.set(3, 2, 5.0);
    EXPECT_EQ(nk_mat_entry_create(a.m, 1, 2), nullptr) << "the packed half is a lower triangle";
    EXPECT_EQ(nk_mat_entry_create(a.m, 4, 0), nullptr) << "outside the capacity";
    a.m->rows = 4;
    ASSERT_EQ(nk_mat_convert(a.m, NK_MAT_LISTS), 0);
    EXPECT_EQ(a.m->type, NK_MAT_LISTS);
    EXPECT_EQ(row_of(a.m, 0), (std::vector<std::pair<int, double>>{{0, std::ldexp(1.0, -103)}}));
    // The dropped entry is gone from the list, not kept as a stored zero.
    EXPECT_EQ(row_of(a.m, 1), (std::vector<std::pair<int, double>>{{1, 3.0}}));
    EXPECT_EQ(row_of(a.m, 3), (std::vector<std::pair<int, double>>{{2, 5.0}}));
}

int blocks(const nk_mat* m) {
    int count = 0;
    // The first word of a block is the link to the next one, so the block's address is read as a
    // pointer to that link.
    for (const nk_mat_block* b = m->blocks; b; b = *reinterpret_cast<nk_mat_block* const*>(b)) ++count;
    return count;
}

TEST(SparseMatrix, ARefillAfterClearingTakesNoNewBlock) {
    kt::HeapScope scope;
    {
        Matrix a(60, NK_MAT_TREES);
        // Fills every third column of the lower triangle, 630 entries in total. Both calls create
        // the same pattern and so need the same amount of memory.
        auto fill = [&] {
            for (int r = 0; r < 60; ++r)
                for (int c = 0; c <= r; c += 3) a.set(r, c, r + c);
        };
        fill();
        long before = scope.heap.allocations;
        // Clearing empties the matrix but keeps its blocks for the next fill.
        nk_mat_clear(a.m);
        fill();
        EXPECT_EQ(scope.heap.allocations, before);
        // Without this check the equal counts would prove nothing if the entries did not come from
        // blocks at all.
        EXPECT_GT(blocks(a.m), 0);
    }
    // The inner braces destroy the matrix first; after that nothing taken within the scope may
    // remain.
    EXPECT_TRUE(scope.heap.live.empty());
}

// Random sparse lower triangles of symmetric, diagonally dominant systems,
// mirrored and solved, and general sparse systems solved as they are,
// against the residual and (for small n) a dense elimination in the test.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    int n = static_cast<int>(b.size());
    for (int k = 0; k < n; ++k) {
        // Picks the largest entry by plain size, without row scaling. There is no test for a zero
        // pivot, so the system must be regular.
        int p = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[p][k])) p = r;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        for (int r = k + 1; r < n; ++r) {
            double f = a[r][k] / a[k][k];
            // Starts at column k because the entries to its left are already eliminated.
            for (int c = k; c < n; ++c) a[r][c] -= f * a[k][c];
            b[r] -= f * b[k];
        }
    }
    // Back substitution from the last row: the unknowns to the right of the diagonal are known by
    // the time they are used.
    for (int k = n - 1; k >= 0; --k) {
        for (int c = k + 1; c < n; ++c) b[k] -= a[k][c] * b[c];
        b[k] /= a[k][k];
    }
    return b;
}

TEST(SparseMatrix, RandomSystemsSolve) {
    std::mt19937 random(103);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n : {10, 37, 120, 2000}) {
        for (int type : {NK_MAT_LISTS, NK_MAT_TREES, NK_MAT_MIXED}) {
            for (bool symmetric : {true, false}) {
                // The packed half of the mixed type has no room above the diagonal, so general
                // systems are left out.
                if (!symmetric && type == NK_MAT_MIXED) continue;
                SCOPED_TRACE(testing::Message()
                             << "n " << n << " type " << type << " symmetric " << symmetric);
                std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
                auto put = [&](int r, int c, double v) {
                    rows[static_cast<std::size_t>(r)].push_back({c, v});
                };
                Matrix a(n, type);
                for (int r = 0; r < n; ++r) {
                    // A band, a few far entries, and a dominant diagonal.
                    for (int c = r - 3; c <= r + (symmetric ? 0 : 3); ++c)
                        if (c >= 0 && c < n && c != r) put(r, c, value(random));
                    int far = static_cast<int>(random() % static_cast<unsigned>(n));
                    // (Far entries fill in; the large system keeps to its band.)
                    if (n <= 120 && far != r && (!symmetric || far < r)) put(r, far, value(random));
                    // In a general row there are at most six band entries and one far entry, each
                    // at most 1 in size, against a diagonal of at least 7.
                    put(r, r, 8.0 + value(random));
                }
                // The whole matrix as (row, column, value) triples, the mirror included.
                std::vector<std::tuple<int, int, double>> entries;
                // A far column may coincide with a band column, so one position can occur twice.
                // Adding with += sums both values, which relies on new entries starting at zero,
                // and the triples keep both, which comes to the same matrix. Diagonal entries are
                // not mirrored.
                for (int r = 0; r < n; ++r)
                    for (auto [c, v] : rows[static_cast<std::size_t>(r)]) {
                        *nk_mat_entry_create(a.m, r, c) += v;
                        entries.emplace_back(r, c, v);
                        if (symmetric && c < r) entries.emplace_back(c, r, v);
                    }
                a.m->rows = n;
                // Just the lower triangle was filled. Mirroring works on lists, so the conversion
                // comes first, and afterwards the columns of a row must still ascend without
                // repeats.
                if (symmetric) {
                    ASSERT_EQ(nk_mat_convert(a.m, NK_MAT_LISTS), 0);
                    ASSERT_EQ(nk_mat_mirror_lower(a.m), 0);
                    for (int r = 0; r < n; ++r) {
                        auto row = row_of(a.m, r);
                        for (std::size_t i = 1; i < row.size(); ++i)
                            ASSERT_LT(row[i - 1].first, row[i].first);
                    }
                }
                // Two right-hand sides per row.
                std::vector<double> b(static_cast<std::size_t>(2 * n));
                for (double& v : b) v = value(random);
                // The solver replaces its input by the solution, and b is still needed for the
                // residual. Value k of row r is at 2 * r + k.
                std::vector<double> x = b;
                int status = -1;
                nk_mat_solve(a.m, x.data(), 2, &status);
                ASSERT_EQ(status, 0);
                // Computes A x - b from the triples, since the elimination has changed the matrix
                // itself. Dividing by the norm of b makes the bound relative.
                for (int k = 0; k < 2; ++k) {
                    double residual = 0.0, norm = 0.0;
                    std::vector<double> s(static_cast<std::size_t>(n));
                    for (int r = 0; r < n; ++r)
                        s[static_cast<std::size_t>(r)] = -b[static_cast<std::size_t>(2 * r + k)];
                    for (auto [r, c, v] : entries)
                        s[static_cast<std::size_t>(r)] += v * x[static_cast<std::size_t>(2 * c + k)];
                    for (int r = 0; r < n; ++r) {
                        residual += s[static_cast<std::size_t>(r)] * s[static_cast<std::size_t>(r)];
                        norm +=
                            b[static_cast<std::size_t>(2 * r + k)] * b[static_cast<std::size_t>(2 * r + k)];
                    }
                    EXPECT_LE(std::sqrt(residual / norm), 1e-10);
                }
                // The dense check takes on the order of n^3 steps and n^2 storage, too much for n
                // = 2000. It compares the first right-hand side alone.
                if (n <= 120) {
                    std::vector<std::vector<double>> dense(static_cast<std::size_t>(n),
                                                           std::vector<double>(static_cast<std::size_t>(n)));
                    for (auto [r, c, v] : entries)
                        dense[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] += v;
                    std::vector<double> b0(static_cast<std::size_t>(n));
                    for (int r = 0; r < n; ++r)
                        b0[static_cast<std::size_t>(r)] = b[static_cast<std::size_t>(2 * r)];
                    auto want = dense_solve(dense, b0);
                    for (int r = 0; r < n; ++r)
                        EXPECT_NEAR(x[static_cast<std::size_t>(2 * r)], want[static_cast<std::size_t>(r)],
                                    1e-10);
                }
            }
        }
    }
}

}  // namespace

// A new row goes in as one sorted run; a tree row made so still takes
// inserts, converts to its sorted list and solves.
TEST(SparseMatrix, ARowFilledAtOnceIsSortedAndStillATree) {
    for (int type : {NK_MAT_LISTS, NK_MAT_TREES, NK_MAT_MIXED}) {
        Matrix a(4, type);
        // The columns are unsorted on purpose, and the values go with them: the row becomes 1 at
        // column 0, -2 at 2 and 4 at 3. Rows 2 and 3 are used because the mixed type does not pack
        // them.
        const int cols[] = {3, 0, 2};
        const double values[] = {4.0, 1.0, -2.0};
        ASSERT_EQ(nk_mat_row_fill(a.m, 3, cols, values, 3), 0);
        const int repeated[] = {1, 1};
        EXPECT_EQ(nk_mat_row_fill(a.m, 2, repeated, values, 2), -2);  // a column twice
        // A refused fill must leave the row empty, which also allows the valid fill of row 2
        // further down.
        EXPECT_EQ(a.m->row[2], nullptr);
        EXPECT_EQ(nk_mat_row_fill(a.m, 3, cols, values, 1), -2);  // not empty
        // Three more entries into row 3: new columns and one already there.
        for (auto [c, v] : {std::pair{1, 0.5}, std::pair{2, 1.0}, std::pair{0, 1.0}})
            *nk_mat_entry_create(a.m, 3, c) += v;
        // An ascending run (taken in one piece from the block) takes inserts too.
        const int run[] = {0, 2};
        const double ones[] = {1.0, 1.0};
        ASSERT_EQ(nk_mat_row_fill(a.m, 2, run, ones, 2), 0);
        for (auto [c, v] : {std::pair{1, 0.5}, std::pair{3, -1.0}, std::pair{2, 0.0}})
            *nk_mat_entry_create(a.m, 2, c) += v;
        if (type == NK_MAT_MIXED) {
            // Rows below n / 2 are packed: they take no row fill.
            EXPECT_EQ(nk_mat_row_fill(a.m, 0, cols, values, 1), -2);
        }
        // Rows 0 and 1 get a unit diagonal, so the system is regular and the first two unknowns
        // can be read off directly.
        a.set(0, 0, 1), a.set(1, 1, 1);
        a.m->rows = 4;
        ASSERT_EQ(nk_mat_convert(a.m, NK_MAT_LISTS), 0);
        // Adding 0.0 at column 2 finds the existing entry and leaves its 1. In row 3 the sums are
        // 1 + 1 = 2 and -2 + 1 = -1, while column 3 keeps its 4.
        EXPECT_EQ(row_of(a.m, 2),
                  (std::vector<std::pair<int, double>>{{0, 1.0}, {1, 0.5}, {2, 1.0}, {3, -1.0}}));
        EXPECT_EQ(row_of(a.m, 3),
                  (std::vector<std::pair<int, double>>{{0, 2.0}, {1, 0.5}, {2, -1.0}, {3, 4.0}}));
        // x = (1, 2, 3, 4): row 2 reads 1 + 1 + 3 - 4, row 3 2 + 1 - 3 + 16.
        double rhs[4] = {1, 2, 1, 16};
        int status = -1;
        nk_mat_solve(a.m, rhs, 1, &status);
        ASSERT_EQ(status, 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rhs[i], i + 1.0, 1e-12);
    }
}
