/*
 * Builds kernel surfaces from plain knot and point arrays, computes reference derivatives from the
 * same arrays without calling the kernel, and inspects how the knots of a surface are stored. Both
 * the builder and the reference take stored knots, which leave out one repeat at each end, and
 * index points by v row, then u column. A rational flag of 1 means plain coordinates followed by
 * the weight, and -1 means coordinates already multiplied by it.
 */
#include "SurfaceSupport.h"

#include <cmath>

namespace kt {

namespace {

// Piece k of every B-spline N_i,p and its derivatives up to order dmax by
// the textbook recursions over the full knot vector F (N_i,0 = 1 only for
// i = k), tabled by degree: out[d][i].
std::vector<std::vector<double>> basis_table(const std::vector<double>& F, int p, int k, double x, int dmax) {
    // Repeated knots give zero-width denominators, and such terms count as 0.
    auto ratio = [](double a, double b) { return b == 0.0 ? 0.0 : a / b; };
    int n = int(F.size()) - 1;
    std::vector<std::vector<double>> level(dmax + 1, std::vector<double>(n, 0.0));
    // Fixing the piece by k instead of by x lets x lie on or beyond the span's ends and still use
    // that span's polynomial. For F = {0, 0, 2, 2}, p = 1, k = 1, x = 0.5 the values are 0.75 and
    // 0.25, the slopes -0.5 and 0.5.
    level[0][k] = 1.0;
    for (int q = 1; q <= p; ++q) {
        std::vector<std::vector<double>> next(dmax + 1, std::vector<double>(n, 0.0));
        for (int d = 0; d <= dmax; ++d)
            for (int i = 0; i + q + 1 < int(F.size()); ++i) {
                // Order d at degree q needs order d - 1 at degree q - 1, so the old table must
                // stay intact until the swap.
                if (d > 0)
                    next[d][i] = q * (ratio(level[d - 1][i], F[i + q] - F[i]) -
                                      ratio(level[d - 1][i + 1], F[i + q + 1] - F[i + 1]));
                else
                    next[d][i] = ratio(x - F[i], F[i + q] - F[i]) * level[0][i] +
                                 ratio(F[i + q + 1] - x, F[i + q + 1] - F[i + 1]) * level[0][i + 1];
            }
        level.swap(next);
    }
    return level;
}

// Full knot vector of the stored knots, and the span holding x (right side).
std::vector<double> full(const std::vector<double>& stored) {
    std::vector<double> F{stored.front()};
    F.insert(F.end(), stored.begin(), stored.end());
    F.push_back(stored.back());
    return F;
}

// Picks the last non-empty interval starting at or before x, so the domain end falls in the last
// real span and an x before the domain gets span p. With F = {0, 0, 0, 1, 1, 2, 2, 2} and p = 2,
// both x = 1 and x = 2 give 4.
int span_of(const std::vector<double>& F, int p, int n, double x) {
    int k = p;
    for (int i = p; i < p + n; ++i)
        if (F[i] < F[i + 1] && F[i] <= x) k = i;
    return k;
}

// Each step holds a whole binomial, so the division is exact: binom(4, 2) goes 1, 3, 6.
double binom(int n, int k) {
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

}  // namespace

// All derivatives (a, b), a <= ku, b <= kv, of the surface by the tensor
// product of the recursive basis and the quotient rule.
std::vector<std::vector<std::vector<double>>> surface_reference(
    int dim, int mu, int mv, const std::vector<double>& uk, const std::vector<double>& vk,
    const std::vector<std::vector<std::vector<double>>>& P, int rat, double u, double v, int ku, int kv,
    double ua, double va) {
    // The piece of the span starting at (ua, va), by default the one holding (u, v).
    std::vector<double> FU = full(uk), FV = full(vk);
    int nu = int(uk.size()) - 2 * mu + 1, nv = int(vk.size()) - 2 * mv + 1;
    // A start given in ua or va overrides the span choice, which yields the derivatives from the
    // left at a knot; NaN leaves the choice to u or v.
    int su = span_of(FU, mu, nu, std::isnan(ua) ? u : ua), sv = span_of(FV, mv, nv, std::isnan(va) ? v : va);
    int c = dim + (rat ? 1 : 0);
    std::vector<std::vector<std::vector<double>>> A(
        ku + 1, std::vector<std::vector<double>>(kv + 1, std::vector<double>(c, 0.0)));
    auto NU = basis_table(FU, mu, su, u, ku), NV = basis_table(FV, mv, sv, v, kv);
    for (int a = 0; a <= ku; ++a)
        for (int b = 0; b <= kv; ++b)
            for (int j = 0; j < mv + nv; ++j)
                for (int i = 0; i < mu + nu; ++i) {
                    double f = NU[a][i] * NV[b][j];
                    if (f == 0.0) continue;
                    const std::vector<double>& p = P[j][i];
                    // Sums are taken in homogeneous form, so only flag 1 needs the multiplication
                    // here; the weight component itself is added unscaled.
                    double w = rat == 1 ? p[dim] : 1.0;
                    for (int k = 0; k < c; ++k) A[a][b][k] += f * (k < dim ? p[k] * w : p[k]);
                }
    if (!rat) return A;
    std::vector<std::vector<std::vector<double>>> S(
        ku + 1, std::vector<std::vector<double>>(kv + 1, std::vector<double>(dim, 0.0)));
    for (int a = 0; a <= ku; ++a)
        for (int b = 0; b <= kv; ++b)
            for (int k = 0; k < dim; ++k) {
                // Since A = w * S, the product rule is solved for the highest derivative of S, as
                // in Su = (Au - wu * S) / w. The lower orders it reads are ready because a and b
                // ascend. The weight at (u, v) must not be zero.
                double acc = A[a][b][k];
                for (int i = 0; i <= a; ++i)
                    for (int j = 0; j <= b; ++j)
                        if (i || j) acc -= binom(a, i) * binom(b, j) * A[i][j][dim] * S[a - i][b - j][k];
                S[a][b][k] = acc / A[0][0][dim];
            }
    return S;
}

// Returns a surface that the caller releases with nk_srf_free, or null when an allocation fails. A
// direction has nu + 2 * mu - 1 stored knots but nu + mu points: {0, 0, 0, 1, 1, 1} at degree 3
// gives nu = 1 and 4 points. That is why knots are laid from the first node and points from node0.
nk_surface* make_surface(int dim, int mu, int mv, const std::vector<double>& uk,
                         const std::vector<double>& vk,
                         const std::vector<std::vector<std::vector<double>>>& points, int rat, bool share) {
    int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    nk_surface* s = nk_srf_new(dim, 0, mu, mv, nu, nv, rat, rat, 0, 0);
    if (!s) return nullptr;
    nk_srf_node* first = nk_srf_first_node(s);
    std::size_t i = 0;
    for (nk_srf_node* col = first; col; col = col->unext, ++i) {
        // With sharing on, a repeated knot reuses its neighbour's double, so multiplicity shows as
        // pointer identity. The uprev test comes first and keeps uk[i - 1] from being read at the
        // first column.
        double* d = col->uprev && share && uk[i] == uk[i - 1] ? col->uprev->u : nk_alloc_doubles(1);
        if (!d) {
            nk_srf_free(&s);
            return nullptr;
        }
        *d = uk[i];
        // The whole column points at one double, so a knot changed through one node changes for
        // all of them.
        for (nk_srf_node* n = col; n; n = n->vnext) n->u = d;
    }
    std::size_t j = 0;
    for (nk_srf_node* row = first; row; row = row->vnext, ++j) {
        double* d = row->vprev && share && vk[j] == vk[j - 1] ? row->vprev->v : nk_alloc_doubles(1);
        if (!d) {
            nk_srf_free(&s);
            return nullptr;
        }
        *d = vk[j];
        for (nk_srf_node* n = row; n; n = n->unext) n->v = d;
    }
    int w = dim + (rat != 0 ? 1 : 0);
    nk_srf_node* row = s->node0;
    // Coordinates are copied as given, weighted or not. The net's size is not checked against the
    // nodes, so it must not have more rows or columns than there are points.
    for (const auto& line : points) {
        nk_srf_node* n = row;
        for (const auto& p : line) {
            for (int k = 0; k < w; ++k) n->Pw[k] = p[static_cast<std::size_t>(k)];
            n = n->unext;
        }
        row = row->vnext;
    }
    return s;
}

std::vector<std::vector<std::vector<double>>> grid_points(int cols, int rows, int dim, int rat) {
    std::vector<std::vector<std::vector<double>>> out(static_cast<std::size_t>(rows));
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            std::vector<double> p;
            for (int k = 0; k < dim; ++k)
                p.push_back(k == 0 ? i : k == 1 ? j : std::sin(i + 2.0 * j + k) + 0.1 * k);
            if (rat != 0) {
                // Weights cycle through 1, 1.25 and 1.5; point (1, 1) gets 1.5, and its x is
                // stored as 1.5 under flag -1.
                double w = 1.0 + ((i + j) % 3) / 4.0;
                if (rat == -1)
                    for (auto& v : p) v *= w;
                p.push_back(w);
            }
            out[static_cast<std::size_t>(j)].push_back(p);
        }
    }
    return out;
}

std::vector<std::vector<std::vector<double>>> flat_grid_points(int cols, int rows, int dim, int rat) {
    auto out = grid_points(cols, rows, dim, rat);
    for (auto& row : out)
        for (auto& p : row) {
            // Premultiplied points need the constant scaled too: at weight 1.5 the third
            // coordinate is stored as 0.3 and divides back to 0.2.
            double w = rat == -1 ? p[static_cast<std::size_t>(dim)] : 1.0;
            for (int k = 2; k < dim; ++k) p[static_cast<std::size_t>(k)] = 0.1 * k * w;
        }
    return out;
}

namespace {

template <typename Step, typename Knot>
std::vector<std::pair<int, double>> runs(nk_srf_node* from, Step step, Knot knot) {
    std::vector<std::pair<int, double>> out;
    const double* previous = nullptr;
    for (nk_srf_node* n = from; n; n = step(n)) {
        // Runs are grouped by address, not value: {0, 0, 1, 1} gives two runs of 2 when shared and
        // four runs of 1 when not. Neighbouring null knots form one NaN run.
        if (!out.empty() && knot(n) == previous)
            ++out.back().first;
        else
            out.push_back({1, knot(n) ? *knot(n) : NAN});
        previous = knot(n);
    }
    return out;
}

}  // namespace

std::vector<std::pair<int, double>> u_runs(const nk_surface* s) {
    return runs(
        nk_srf_first_node(s), [](nk_srf_node* n) { return n->unext; }, [](nk_srf_node* n) { return n->u; });
}

std::vector<std::pair<int, double>> v_runs(const nk_surface* s) {
    return runs(
        nk_srf_first_node(s), [](nk_srf_node* n) { return n->vnext; }, [](nk_srf_node* n) { return n->v; });
}

// Compares addresses, so equal values in separate doubles fail: every node must use the u of the
// first row's node in its column and the v of its own row's first node.
bool knots_shared_by_lines(const nk_surface* s) {
    nk_srf_node* first = nk_srf_first_node(s);
    for (nk_srf_node* row = first; row; row = row->vnext) {
        nk_srf_node* bottom = first;
        for (nk_srf_node* n = row; n; n = n->unext, bottom = bottom->unext)
            if (!bottom || n->u != bottom->u || n->v != row->v) return false;
    }
    return true;
}

}  // namespace kt
