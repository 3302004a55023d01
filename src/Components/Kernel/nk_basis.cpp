/*
 * Evaluates B-spline and NURBS basis functions on one knot span. The curve routines turn the knots
 * into left and right distances, then lift a row from degree 0 to p by plain or differentiating
 * steps. The surface routines multiply u rows by v rows, and the quotient rule turns the weighted
 * products into rational derivatives in place. Their scratch tables are file-level variables that
 * survive between calls, which is why busy flags guard them and a call with pu = 0 releases them.
 */
#include "Kernel/nk_basis.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_vec.h"

#include <cstddef>

namespace {

// Doubles on the stack up to N, from the temporary-allocation hook beyond.
template <int N>
class scratch {
    // Declared first: the constructor's allocation records into it.
    nk_temp_block* blocks = nullptr;

public:
    // A request for exactly N doubles still fits local; from N + 1 on, data points into a block
    // recorded in blocks, which the destructor hands back.
    explicit scratch(long n)
        : data(n <= N ? local
                      : static_cast<double*>(
                            nk_temp_alloc_hook(&blocks, sizeof(double) * static_cast<std::size_t>(n)))) {}
    ~scratch() { nk_temp_free_hook(&blocks); }
    // Copying is barred: data may point into this object's own local array, and two owners would
    // hand back the same blocks.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    double* data;

private:
    double local[N];
};

// left[j] = x - t_(s+1-j), right[j] = t_(s+j) - x for j = 1 .. p.
void distances(const double* knot, int p, double x, double* left, double* right) {
    // Index 0 of both arrays stays unset. Knots 0 and 1 around x = 0.25 give left[1] = 0.25 and
    // right[1] = 0.75.
    for (int j = 1; j <= p; ++j) {
        left[j] = x - knot[1 - j];
        right[j] = knot[j] - x;
    }
}

// Degree d to d + 1 by the Cox-de Boor recurrence; dst may be src.
void raise(const double* left, const double* right, int d, const double* src, double* dst) {
    double saved = 0.0;
    for (int i = 0; i <= d; ++i) {
        // x cancels in the divisor, leaving the knot difference t_(s+i+1) - t_(s+i-d). It contains
        // the span, whose length is positive, so it is not zero.
        double v = src[i] / (right[i + 1] + left[d + 1 - i]);
        // src[i] has been read by now, so dst may share its storage. With left[1] = 0.25, right[1]
        // = 0.75 and src = {1}, the row becomes {0.75, 0.25}.
        dst[i] = saved + right[i + 1] * v;
        saved = left[d + 1 - i] * v;
    }
    dst[d + 1] = saved;
}

// Degree d to d + 1 by differentiation; dst may be src.
void raise_derivative(const double* left, const double* right, int d, const double* src, double* dst) {
    double saved = 0.0;
    double k = d + 1;
    for (int i = 0; i <= d; ++i) {
        double v = src[i] / (right[i + 1] + left[d + 1 - i]);
        // Same divided terms as in raise, but differenced and multiplied by the new degree. The
        // example there gives {-1, 1}, the slopes of the two linear functions; their sum is zero.
        dst[i] = k * (saved - v);
        saved = v;
    }
    dst[d + 1] = k * saved;
}

void zero(double* row, int count) {
    for (int i = 0; i < count; ++i) row[i] = 0.0;
}

// Derivative rows of one direction: n + 1 row pointers and their doubles in
// one block, grown to the largest degree and order asked so far.
struct curve_table {
    int p = -1, n = -1;
    double** rows = nullptr;
    std::size_t bytes = 0;

    bool fit(int pp, int nn) {
        // A smaller request keeps the block and its wider rows, which works because callers reach
        // the rows through the pointers.
        if (rows && pp <= p && nn <= n) return true;
        // The maxima are taken before release(), which resets p and n to -1. Old values are not
        // carried over, and after a failed allocation the table is simply empty, so a later fit
        // starts afresh.
        int np = pp > p ? pp : p, nnn = nn > n ? nn : n;
        release();
        std::size_t count = static_cast<std::size_t>(nnn + 1);
        std::size_t size =
            count * sizeof(double*) + count * static_cast<std::size_t>(np + 1) * sizeof(double);
        auto* block = static_cast<double**>(nk_malloc_hook(size));
        if (!block) return false;
        auto* values = reinterpret_cast<double*>(block + count);
        for (std::size_t k = 0; k < count; ++k) block[k] = values + k * static_cast<std::size_t>(np + 1);
        rows = block, bytes = size, p = np, n = nnn;
        return true;
    }
    void release() {
        void* raw = rows;
        if (raw) nk_free_hook(&raw, bytes);
        rows = nullptr, bytes = 0, p = n = -1;
    }
};

// A product table [du][dv][iu] -> row of pv + 1 doubles in one block.
struct surface_table {
    int pu = -1, pv = -1, nu = -1, nv = -1;
    double**** table = nullptr;
    std::size_t bytes = 0;

    bool fit(int a, int b, int c, int d) {
        if (table && a <= pu && b <= pv && c <= nu && d <= nv) return true;
        a = a > pu ? a : pu, b = b > pv ? b : pv, c = c > nu ? c : nu, d = d > nv ? d : nv;
        release();
        // Entry counts of the four levels. With degrees 3 and 3 and orders 1 and 1 they are 2, 4,
        // 16 and 64: 22 pointers followed by 64 doubles.
        std::size_t l1 = static_cast<std::size_t>(c + 1), l2 = l1 * static_cast<std::size_t>(d + 1),
                    l3 = l2 * static_cast<std::size_t>(a + 1), l4 = l3 * static_cast<std::size_t>(b + 1);
        std::size_t size =
            l1 * sizeof(double***) + l2 * sizeof(double**) + l3 * sizeof(double*) + l4 * sizeof(double);
        auto* block = static_cast<double****>(nk_malloc_hook(size));
        if (!block) return false;
        auto* level2 = reinterpret_cast<double***>(block + l1);
        auto* level3 = reinterpret_cast<double**>(level2 + l2);
        auto* values = reinterpret_cast<double*>(level3 + l3);
        for (std::size_t i = 0; i < l1; ++i) block[i] = level2 + i * static_cast<std::size_t>(d + 1);
        for (std::size_t i = 0; i < l2; ++i) level2[i] = level3 + i * static_cast<std::size_t>(a + 1);
        for (std::size_t i = 0; i < l3; ++i) level3[i] = values + i * static_cast<std::size_t>(b + 1);
        table = block, bytes = size, pu = a, pv = b, nu = c, nv = d;
        return true;
    }
    void release() {
        void* raw = table;
        if (raw) nk_free_hook(&raw, bytes);
        table = nullptr, bytes = 0, pu = pv = nu = nv = -1;
    }
};

// Shared by successive calls of nk_basis_surface_products, so their contents hold only until the
// next one.
curve_table u_rows, v_rows;
surface_table rational_table;
// One flag for each table set: the rational routine holds its own flag while it calls the product
// routine, which takes the other.
unsigned char products_busy = 0;
unsigned char rational_busy = 0;

// Cleanup callbacks take no arguments, so these wrap the pu = 0 call. It returns before reading a
// knot or table, which makes the null pointers harmless.
void free_product_tables() { nk_basis_surface_products(nullptr, nullptr, 0, 0, 0.0, 0.0, nullptr, 0, 0); }
void free_rational_table() {
    nk_basis_rational_surface_derivs(nullptr, nullptr, nullptr, 0, 0, 0.0, 0.0, nullptr, 0, 0);
}

}  // namespace

void nk_basis_deriv(const double* knot, int p, double x, double* row, int n) {
    if (p < 0) return;
    if (n < 0) n = 0;
    if (n > p) {
        zero(row, p + 1);
        return;
    }
    // left and right share one buffer of 2(p + 1) doubles, which stays on the stack up to degree
    // 33.
    scratch<2 * 34> lr(2L * (p + 1));
    double *left = lr.data, *right = lr.data + p + 1;
    distances(knot, p, x, left, right);
    row[0] = 1.0;
    // The last n raises differentiate, the earlier ones are plain. For p = 3, n = 1 the steps d =
    // 0 and 1 are plain and d = 2 differentiates.
    for (int d = 0; d < p - n; ++d) raise(left, right, d, row, row);
    for (int d = p - n; d < p; ++d) raise_derivative(left, right, d, row, row);
}

void nk_basis_derivs(const double* knot, int p, double x, double** rows, int n) {
    if (p < 0 || n < 0) return;
    int q = n < p ? n : p;
    scratch<2 * 34> lr(2L * (p + 1));
    double *left = lr.data, *right = lr.data + p + 1;
    distances(knot, p, x, left, right);
    // Row q first rises plainly to degree p - q; from there each level adds
    // the next lower row by the plain step and differentiates the rows above.
    double* top = rows[q];
    top[0] = 1.0;
    for (int d = 0; d < p - q; ++d) raise(left, right, d, top, top);
    for (int d = p - q; d < p; ++d) {
        int plain = p - d;
        // This must come before the loop below, which overwrites rows[plain]. For p = n = 2, step
        // d = 0 fills rows[1] plainly and differentiates rows[2]; step d = 1 fills rows[0], then
        // differentiates rows[1] and rows[2].
        raise(left, right, d, rows[plain], rows[plain - 1]);
        for (int k = plain; k <= q; ++k) raise_derivative(left, right, d, rows[k], rows[k]);
    }
    for (int k = q + 1; k <= n; ++k) zero(rows[k], p + 1);
}

void nk_basis_rational_derivs(int p, double** basis, int n, const double* weights, double** rows) {
    if (p < 0 || n < 0) return;
    int m = p + 1;
    scratch<66> sums(n + 1L);
    double* w = sums.data;
    if (!w) return;
    for (int k = 0; k <= n; ++k) nk_vec_mul(weights, basis[k], rows[k], m);
    double w0 = nk_vec_sum(rows[0], m);
    double inv = 1.0 / w0;
    // Dividing by w0 up front makes w[0] = 1, so the quotient rule below needs no further
    // division. Weights {1, 3} on basis values {0.5, 0.5} give w0 = 2 and rows[0] = {0.25, 0.75}.
    for (int k = 0; k <= n; ++k) {
        nk_vec_scale(inv, rows[k], rows[k], m);
        w[k] = nk_vec_sum(rows[k], m);
    }
    // Orders must rise, because rows[j] has to be a finished derivative before rows[k] uses it.
    // Continuing the example, basis slopes {-1, 1} scale to {-0.5, 1.5} with w[1] = 1, and
    // subtracting rows[0] leaves {-0.75, 0.75}.
    for (int k = 1; k <= n; ++k)
        for (int j = 0; j < k; ++j)
            nk_vec_sub_scaled_inplace(nk_binomial(k, j) * w[k - j], rows[j], rows[k], m);
}

int nk_basis_surface_products(const double* knot_u, const double* knot_v, int pu, int pv, double u, double v,
                              double**** table, int nu, int nv) {
    if (products_busy) return -1;
    products_busy = 1;
    if (pu == 0) {
        u_rows.release();
        v_rows.release();
        products_busy = 0;
        return -2;
    }
    // Read before fit() fills the pointers. The cleanup is listed on first use or after a release,
    // not when existing tables merely grow.
    bool fresh = !u_rows.rows || !v_rows.rows;
    if (!u_rows.fit(pu, nu) || !v_rows.fit(pv, nv) || (fresh && nk_add_cleanup(free_product_tables) != 0)) {
        products_busy = 0;
        return -3;
    }
    nk_basis_derivs(knot_u, pu, u, u_rows.rows, nu);
    nk_basis_derivs(knot_v, pv, v, v_rows.rows, nv);
    for (int du = 0; du <= nu; ++du)
        for (int dv = 0; dv <= nv; ++dv)
            for (int iu = 0; iu <= pu; ++iu)
                nk_vec_scale(u_rows.rows[du][iu], v_rows.rows[dv], table[du][dv][iu], pv + 1);
    products_busy = 0;
    return 0;
}

int nk_basis_rational_surface(double**** table, double** weights, double**** out, int pu, int pv, int nu,
                              int nv) {
    int m = pv + 1;
    if (nu > 64) nu = 64;
    scratch<64> sums((nu + 1L) * (nv + 1L));
    if (!sums.data) return 1;
    auto w = [&](int k, int l) -> double& { return sums.data[k * (nv + 1) + l]; };
    // A_kl = w (.) table[k][l]; every order runs while the table has its rows.
    int kmax = -1;
    // The last v order present for each u order; 65 entries match the cap of 64 on nu.
    int lmax[64 + 1];
    for (int k = 0; k <= nu && table[k]; ++k) {
        kmax = k;
        int l = 0;
        for (; l <= nv && table[k][l]; ++l)
            for (int i = 0; i <= pu; ++i) nk_vec_mul(weights[i], table[k][l][i], out[k][l][i], m);
        lmax[k] = l - 1;
    }
    if (kmax < 0 || lmax[0] < 0) return 1;
    double w00 = 0.0;
    for (int i = 0; i <= pu; ++i) w00 += nk_vec_sum(out[0][0][i], m);
    // By this point out already holds weighted products, so with out equal to table a return of 1
    // does not leave the input intact.
    if (w00 == 0.0) return 1;
    double inv = 1.0 / w00;
    for (int k = 0; k <= kmax; ++k)
        for (int l = 0; l <= lmax[k]; ++l) {
            double s = 0.0;
            for (int i = 0; i <= pu; ++i) {
                nk_vec_scale(inv, out[k][l][i], out[k][l][i], m);
                s += nk_vec_sum(out[k][l][i], m);
            }
            w(k, l) = s;
        }
    // Ascending k and l ensure that the lower orders read here are finished. Order (1, 1)
    // subtracts w(1, 1) R00, w(1, 0) R01 and w(0, 1) R10.
    for (int k = 0; k <= kmax; ++k)
        for (int l = 0; l <= lmax[k]; ++l)
            for (int a = 0; a <= k; ++a)
                for (int b = 0; b <= l && b <= lmax[a]; ++b) {
                    // This term is the unknown itself, with factor w(0, 0) = 1; subtracting it
                    // would wipe the row.
                    if (a == k && b == l) continue;
                    double f = nk_binomial(k, a) * nk_binomial(l, b) * w(k - a, l - b);
                    for (int i = 0; i <= pu; ++i) nk_vec_sub_scaled_inplace(f, out[a][b][i], out[k][l][i], m);
                }
    return 0;
}

int nk_basis_rational_surface_derivs(const double* knot_u, const double* knot_v, double** weights, int pu,
                                     int pv, double u, double v, double** rows, int du, int dv) {
    if (rational_busy) return -1;
    rational_busy = 1;
    if (pu == 0) {
        rational_table.release();
        rational_busy = 0;
        return 1;
    }
    bool fresh = !rational_table.table;
    if (!rational_table.fit(pu, pv, du, dv) || (fresh && nk_add_cleanup(free_rational_table) != 0)) {
        rational_busy = 0;
        return -3;
    }
    double**** table = rational_table.table;
    // Lower orders feed the quotient rule, so the full table up to (du, dv) is built and converted
    // in place, although just its last entry is copied to rows. Failure codes of both steps pass
    // through to the caller.
    int result = nk_basis_surface_products(knot_u, knot_v, pu, pv, u, v, table, du, dv);
    if (result == 0) result = nk_basis_rational_surface(table, weights, table, pu, pv, du, dv);
    if (result == 0)
        for (int iu = 0; iu <= pu; ++iu) nk_vec_copy(table[du][dv][iu], rows[iu], pv + 1);
    rational_busy = 0;
    return result;
}
