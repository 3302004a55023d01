// Exact orientation and in-circle signs: a floating-point filter with the
// classic error bounds, and an exact evaluation on floating-point expansions
// (sums of non-overlapping doubles) when the filter cannot decide.
#include <cmath>

#include "ExternalLibraries/Corvel/base/src/constrained-delaunay.h"

namespace corvel {

namespace {

constexpr double kEps = 0x1p-53;  // half an ulp of 1
constexpr double kOrientBound = (3.0 + 16.0 * kEps) * kEps;
constexpr double kInCircleBound = (10.0 + 96.0 * kEps) * kEps;

// a + b = x + y exactly, |y| at most half an ulp of x.
inline void two_sum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bv = x - a, av = x - bv;
    y = (a - av) + (b - bv);
}

// a * b = x + y exactly (the fused multiply-add yields the rounding error).
inline void two_product(double a, double b, double& x, double& y) {
    x = a * b;
    y = std::fma(a, b, -x);
}

// Expansions are arrays of doubles in increasing magnitude, non-overlapping,
// without zeros (except a lone 0 for the value zero).

// h = e + f; h needs room for elen + flen components.
int expansion_sum(int elen, const double* e, int flen, const double* f, double* h) {
    int i = 0, j = 0, n = 0;
    auto next = [&] {
        return (j >= flen || (i < elen && std::fabs(e[i]) < std::fabs(f[j]))) ? e[i++] : f[j++];
    };
    double q = next();
    while (i < elen || j < flen) {
        double s, err;
        two_sum(q, next(), s, err);
        if (err != 0) h[n++] = err;
        q = s;
    }
    if (q != 0 || n == 0) h[n++] = q;
    return n;
}

// h = e * b; h needs room for 2 elen components.
int scale_expansion(int elen, const double* e, double b, double* h) {
    int n = 0;
    double q, err;
    two_product(e[0], b, q, err);
    if (err != 0) h[n++] = err;
    for (int i = 1; i < elen; ++i) {
        double p1, p0, s;
        two_product(e[i], b, p1, p0);
        two_sum(q, p0, s, err);
        if (err != 0) h[n++] = err;
        two_sum(p1, s, q, err);
        if (err != 0) h[n++] = err;
    }
    if (q != 0 || n == 0) h[n++] = q;
    return n;
}

// h = e * f; h needs room for 2 elen flen components.
int multiply_expansions(int elen, const double* e, int flen, const double* f, double* h) {
    double part[64], sum[512], next[512];
    int n = scale_expansion(elen, e, f[0], sum);
    for (int k = 1; k < flen; ++k) {
        const int m = scale_expansion(elen, e, f[k], part);
        n = expansion_sum(n, sum, m, part, next);
        for (int i = 0; i < n; ++i) sum[i] = next[i];
    }
    for (int i = 0; i < n; ++i) h[i] = sum[i];
    return n;
}

int sign_of(int n, const double* e) { return e[n - 1] > 0 ? 1 : (e[n - 1] < 0 ? -1 : 0); }

// Adds the exact products a * b and -(c * d) to the expansion e.
int add_cross(int n, double* e, double a, double b, double c, double d) {
    double t[4], r[32];
    two_product(a, b, t[1], t[0]);
    two_product(-c, d, t[3], t[2]);
    double pair[4];
    const int m = expansion_sum(1, &t[0], 1, &t[1], pair);
    double pair2[4];
    const int m2 = expansion_sum(1, &t[2], 1, &t[3], pair2);
    double both[8];
    const int k = expansion_sum(m, pair, m2, pair2, both);
    const int total = expansion_sum(n, e, k, both, r);
    for (int i = 0; i < total; ++i) e[i] = r[i];
    return total;
}

// Exact ax by - ay bx + bx cy - by cx + cx ay - cy ax (at most 12 parts).
int orient_expansion(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c,
                     double* out) {
    out[0] = 0;
    int n = 1;
    n = add_cross(n, out, a[0], b[1], a[1], b[0]);
    n = add_cross(n, out, b[0], c[1], b[1], c[0]);
    n = add_cross(n, out, c[0], a[1], c[1], a[0]);
    return n;
}

int orient_exact(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c) {
    double e[32];
    return sign_of(orient_expansion(a, b, c, e), e);
}

// Exact x^2 + y^2 (at most 4 parts).
int lift_expansion(const vec_t<2, double>& p, double* out) {
    double x[2], y[2];
    two_product(p[0], p[0], x[1], x[0]);
    two_product(p[1], p[1], y[1], y[0]);
    double xs[2], ys[2];
    const int nx = expansion_sum(1, &x[0], 1, &x[1], xs);
    const int ny = expansion_sum(1, &y[0], 1, &y[1], ys);
    return expansion_sum(nx, xs, ny, ys, out);
}

// The lifted 4 x 4 determinant: la O(bcd) - lb O(acd) + lc O(abd) - ld O(abc).
int incircle_exact(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c,
                   const vec_t<2, double>& d) {
    const vec_t<2, double>* p[4] = {&a, &b, &c, &d};
    double total[1600], next[1600];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        const vec_t<2, double>* r[3];
        for (int i = 0, m = 0; i < 4; ++i)
            if (i != k) r[m++] = p[i];
        double o[32], l[8], term[512];
        const int no = orient_expansion(*r[0], *r[1], *r[2], o);
        if (k & 1)
            for (int i = 0; i < no; ++i) o[i] = -o[i];
        const int nl = lift_expansion(*p[k], l);
        const int nt = multiply_expansions(no, o, nl, l, term);
        if (n == 0) {
            for (int i = 0; i < nt; ++i) total[i] = term[i];
            n = nt;
        } else {
            n = expansion_sum(n, total, nt, term, next);
            for (int i = 0; i < n; ++i) total[i] = next[i];
        }
    }
    return sign_of(n, total);
}

inline int sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

}  // namespace

int orient2d(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c) {
    const double left = (a[0] - c[0]) * (b[1] - c[1]);
    const double right = (a[1] - c[1]) * (b[0] - c[0]);
    const double det = left - right;
    double detsum;
    if (left > 0) {
        if (right <= 0) return sign(det);
        detsum = left + right;
    } else if (left < 0) {
        if (right >= 0) return sign(det);
        detsum = -left - right;
    } else {
        return sign(det);
    }
    const double bound = kOrientBound * detsum;
    if (det >= bound || -det >= bound) return sign(det);
    return orient_exact(a, b, c);
}

int incircle(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c,
             const vec_t<2, double>& d) {
    const double adx = a[0] - d[0], bdx = b[0] - d[0], cdx = c[0] - d[0];
    const double ady = a[1] - d[1], bdy = b[1] - d[1], cdy = c[1] - d[1];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, alift = adx * adx + ady * ady;
    const double cdxady = cdx * ady, adxcdy = adx * cdy, blift = bdx * bdx + bdy * bdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady, clift = cdx * cdx + cdy * cdy;
    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double bound = kInCircleBound * permanent;
    if (det > bound || -det > bound) return sign(det);
    return incircle_exact(a, b, c, d);
}

}  // namespace corvel
