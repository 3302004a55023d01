#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

constexpr int kMemoRows = 66;
constexpr int kMemoCols = kMemoRows / 2 + 1;
// Every n up to 65 is memoised: the plain recursion is exponential in n.
double memo[kMemoRows][kMemoCols];

double pascal[kMemoRows * (kMemoRows + 1) / 2];

// Widest reduced k computed by rows beyond the memo, on the stack.
constexpr int kRowCols = 512;

double reduced(int n, int k) {
    if (k == 0) return 1.0;
    if (k == 1) return n;
    return static_cast<double>(n) * (n - 1) / 2.0;
}

// C(n, k) for n beyond the memo, by the same recursion row by row, so that
// every sum is the one the recursion forms.
double beyond_memo(int n, int k) {
    if (k >= kRowCols)
        return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0));
    double prev[kRowCols + 1], row[kRowCols + 1];
    int m = kMemoRows - 1;
    for (int j = 0; j <= k; ++j) prev[j] = nk_binomial(m, j);
    for (++m; m <= n; ++m) {
        for (int j = 0; j <= k; ++j) {
            int r = m - j < j ? m - j : j;
            if (r < 0) {
                row[j] = 0.0;
            } else if (r <= 2) {
                row[j] = reduced(m, r);
            } else {
                // C(m-1, r-1) and C(m-1, r), each reduced by symmetry as the recursion does.
                int a = r - 1, b = r;
                int ra = (m - 1) - a < a ? (m - 1) - a : a;
                int rb = (m - 1) - b < b ? (m - 1) - b : b;
                double va = ra < 0 ? 0.0 : (ra <= 2 ? reduced(m - 1, ra) : prev[ra]);
                double vb = rb < 0 ? 0.0 : (rb <= 2 ? reduced(m - 1, rb) : prev[rb]);
                row[j] = va + vb;
            }
        }
        for (int j = 0; j <= k; ++j) prev[j] = row[j];
    }
    return prev[k];
}

}  // namespace

double* nk_binomial_rows[66];

double nk_binomial(int n, int k) {
    if (k > n || k < 0) return 0.0;
    if (n / 2 < k) k = n - k;
    if (k <= 2) return reduced(n, k);
    if (n >= kMemoRows) return beyond_memo(n, k);
    double& slot = memo[n][k];
    if (slot == 0.0) slot = nk_binomial(n - 1, k - 1) + nk_binomial(n - 1, k);
    return slot;
}

void nk_binomial_prefill() {
    for (int n = 0; n <= 51; ++n)
        for (int k = 0; k <= 51; ++k) nk_binomial(n, k);
}

// Builds the Pascal rows that the Bezier and power-basis conversions read.
void nk_binomial_rows_build() {
    double* next = pascal;
    for (int n = 0; n < kMemoRows; ++n) {
        nk_binomial_rows[n] = next;
        next += n + 1;
        double* row = nk_binomial_rows[n];
        row[0] = row[n] = 1.0;
        for (int j = 1; j < n; ++j) row[j] = nk_binomial_rows[n - 1][j - 1] + nk_binomial_rows[n - 1][j];
    }
}
