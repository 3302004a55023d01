#ifndef NK_ROOTS_H
#define NK_ROOTS_H

// Real roots of scalar functions on an interval: a bracketing finder for any
// callback, all roots of a polynomial in power or Bernstein form, and the
// polynomial arithmetic that builds their inputs from power-form segments.

struct nk_spline;

using nk_scalar_fn = double (*)(double x, void* data);

// A root of f in [a, b]; a or b at once when |f| there is below nk_tol_eps,
// else nk_zeroin. The caller has seen f change sign on [a, b].
double nk_root_bracket(double a, double b, double tol, nk_scalar_fn f, void* data);
// Brent's method on [a, b] with fa = f(a), fb = f(b) of opposite signs; tol 0
// runs to the last bits of the root.
double nk_zeroin(double a, double b, double fa, double fb, double tol, nk_scalar_fn f, void* data);

// Coefficients c0 .. cd in increasing powers.
struct nk_poly_data {
    const double* coef;
    int degree;
};
double nk_poly_eval_cb(double x, void* data);

// The real roots of c0 + c1 x + .. + cd x^d in [lo, hi], ascending, into out
// (d entries); the flags say whether a root at an end counts. -1 when the
// polynomial is numerically zero.
int nk_poly_roots(const double* c, int d, double lo, int include_lo, double hi, int include_hi, double* out);

// Bernstein coefficients on [x0, x1].
struct nk_bern_data {
    const double* coef;
    double x0;
    double x1;
    int degree;
};
double nk_bern_eval_cb(double x, void* data);

enum { NK_BERN_MAX_DEGREE = 32 };

// The real roots of a Bernstein polynomial of degree d on [x0, x1], ascending,
// into out (d + 2 entries when both flags are set); -1 for a degree above
// NK_BERN_MAX_DEGREE.
int nk_bern_roots(const double* b, int d, double x0, int include_x0, double x1, int include_x1, double* out);

// a - b of degree max(m, n); leading zeros stay.
void nk_poly_sub(const double* a, int m, const double* b, int n, double* out, int* out_degree);
// a * b of degree m + n; degree -1 (out untouched) when a factor is absent.
void nk_poly_mul(const double* a, int m, const double* b, int n, double* out, int* out_degree);
// The weight polynomial of a power-form segment: 1 for a polynomial one.
void nk_poly_weight(const nk_spline* segment, double* out, int* out_degree);
// The derivative of a power-form segment into target, or into a pooled spline
// when target is null; null for degree 0.
nk_spline* nk_poly_hodograph(const nk_spline* segment, nk_spline* target);
// The scalar polynomial A . B over the first k coordinates; degree -1 for a
// null segment.
void nk_poly_dot(const nk_spline* a, const nk_spline* b, double* out, int* out_degree, int k);

#endif
