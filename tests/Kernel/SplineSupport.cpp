/*
 * Builds test splines from plain tables and computes the same curves a second way, so that two
 * independent results can be compared. make_spline creates the node list, hangs the knots on it
 * from the first node, then fills the control points from node0; the caller frees the result.
 * reference_eval needs no spline: it sums the points times basis and, for rational curves, divides
 * the weight out with binom.
 */
#include "SplineSupport.h"

#include <cmath>

namespace kt {

nk_spline* make_spline(int dim, int m, const std::vector<double>& knots,
                       const std::vector<std::vector<double>>& points, int rat, int form) {
    // 7 points at m = 3 give n = 4, which needs 4 + 2 * 3 - 1 = 9 knots.
    int n = static_cast<int>(points.size()) - m;
    nk_spline* s = nk_spline_create(dim, nullptr, nullptr, 0, m, n, rat, form, 0);
    nk_snode* node = nk_spline_first_node(s);
    for (std::size_t i = 0; i < knots.size() && node; ++i, node = node->next) {
        if (i > 0 && knots[i] == knots[i - 1]) {
            // A multiple knot is one double shared by its nodes; equal values in separate doubles
            // would not count as one.
            node->t = node->prev->t;
        } else {
            node->t = nk_alloc_doubles(1);
            *node->t = knots[i];
        }
    }
    // node0 is m - 1 nodes in, so the m + n rows end on the last node.
    node = s->node0;
    int w = dim + (rat != 0 ? 1 : 0);
    for (const auto& p : points) {
        for (int k = 0; k < w; ++k) node->Pw[k] = p[static_cast<std::size_t>(k)];
        node = node->next;
    }
    return s;
}

namespace {

// The k-th derivative of N_{i,p} at x, N_{i,0} being 1 on the span index only.
double basis(const std::vector<double>& U, int i, int p, int k, int span, double x) {
    if (k > p) return 0.0;
    if (p == 0) return i == span ? 1.0 : 0.0;
    // A zero-length interval drops its term; repeated knots would otherwise divide by zero.
    double a = U[i + p] - U[i], b = U[i + p + 1] - U[i + 1];
    if (k == 0) {
        double left = a == 0 ? 0.0 : (x - U[i]) / a * basis(U, i, p - 1, 0, span, x);
        double right = b == 0 ? 0.0 : (U[i + p + 1] - x) / b * basis(U, i + 1, p - 1, 0, span, x);
        return left + right;
    }
    double left = a == 0 ? 0.0 : basis(U, i, p - 1, k - 1, span, x) / a;
    double right = b == 0 ? 0.0 : basis(U, i + 1, p - 1, k - 1, span, x) / b;
    return p * (left - right);
}

double binom(int n, int k) {
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

}  // namespace

std::vector<std::vector<double>> reference_eval(int dim, int m, const std::vector<double>& knots,
                                                const std::vector<std::vector<double>>& points, int rat,
                                                double x, int c, int k) {
    // The full knot vector: one value before and after the nodes' values.
    std::vector<double> U;
    // basis reads up to U[i + m + 1], so both ends need one extra value. Its size does not affect
    // spans inside the domain.
    U.push_back(knots.front() - 1.0);
    U.insert(U.end(), knots.begin(), knots.end());
    U.push_back(knots.back() + 1.0);
    int span = c + 1;
    int w = dim + (rat != 0 ? 1 : 0);
    std::vector<std::vector<double>> A(static_cast<std::size_t>(k + 1),
                                       std::vector<double>(static_cast<std::size_t>(w)));
    for (int j = 0; j <= k; ++j)
        for (std::size_t i = 0; i < points.size(); ++i) {
            double b = basis(U, static_cast<int>(i), m, j, span, x);
            if (b == 0.0) continue;
            double weight = rat == 1 ? points[i][static_cast<std::size_t>(dim)] : 1.0;
            for (int q = 0; q < w; ++q) {
                double v = points[i][static_cast<std::size_t>(q)];
                // rat 1 rows hold plain coordinates beside the weight; rat -1 rows are already
                // multiplied.
                if (rat == 1 && q < dim) v *= weight;
                A[static_cast<std::size_t>(j)][static_cast<std::size_t>(q)] += b * v;
            }
        }
    if (rat == 0) return A;
    std::vector<std::vector<double>> P(static_cast<std::size_t>(k + 1),
                                       std::vector<double>(static_cast<std::size_t>(dim)));
    double wt = A[0][static_cast<std::size_t>(dim)];
    // Leibniz rule for A = w * P, solved for P: P2 = (A2 - 2 * w1 * P1 - w2 * P0) / w0. Orders
    // must ascend, as each uses the lower ones.
    for (int j = 0; j <= k; ++j)
        for (int q = 0; q < dim; ++q) {
            double v = A[static_cast<std::size_t>(j)][static_cast<std::size_t>(q)];
            for (int i = 1; i <= j; ++i)
                v -= binom(j, i) * A[static_cast<std::size_t>(i)][static_cast<std::size_t>(dim)] *
                     P[static_cast<std::size_t>(j - i)][static_cast<std::size_t>(q)];
            P[static_cast<std::size_t>(j)][static_cast<std::size_t>(q)] = v / wt;
        }
    return P;
}

}  // namespace kt
