#ifndef NK_BASIS_H
#define NK_BASIS_H

// Values and derivatives of the p + 1 B-spline basis functions that do not
// vanish on one knot span, and the rational basis functions of NURBS curves
// and surfaces built from them.
//
// knot points at t_s, the start of a span [t_s, t_(s+1)) of positive length;
// t_(s-p+1) .. t_(s+p) are read around it. Entry j of a row belongs to control
// point s + j of the span. Nothing here allocates except the surface routines'
// scratch tables, which grow on first use, are kept across calls and are
// freed by a call with pu = 0 (the routines list that call with
// nk_add_cleanup). The surface routines refuse a nested call (busy flag, -1);
// the flags are plain bytes, so the kernel stays on one thread.

// row = the n-th derivative of the p + 1 basis functions at x (zeros for n > p).
void nk_basis_deriv(const double* knot, int p, double x, double* row, int n);
// rows[k] = the k-th derivative for k = 0 .. n; rows above p are zero.
void nk_basis_derivs(const double* knot, int p, double x, double** rows, int n);
// rows[k] = the k-th derivative of R_j = w_j N_j / sum w_i N_i for k = 0 .. n
// from the B-spline rows; rows may be basis. A zero weight sum is not tested.
void nk_basis_rational_derivs(int p, double** basis, int n, const double* weights, double** rows);

// table[du][dv][iu][jv] = N_iu^(du)(u) N_jv^(dv)(v) for du <= nu, dv <= nv.
// 0, -1 when already running; pu = 0 frees the scratch tables and gives -2.
int nk_basis_surface_products(const double* knot_u, const double* knot_v, int pu, int pv, double u, double v,
                              double**** table, int nu, int nv);
// The product table turned into the derivatives of the rational surface
// basis (in place when out is table); weights[iu][jv]. 1 when sum w N is 0.
// Orders run while the table has rows for them (a null row ends an order).
int nk_basis_rational_surface(double**** table, double** weights, double**** out, int pu, int pv, int nu,
                              int nv);
// rows[iu][jv] = the (du, dv) derivative of the rational surface basis. 0,
// -1 when already running; pu = 0 frees its scratch table and gives 1.
int nk_basis_rational_surface_derivs(const double* knot_u, const double* knot_v, double** weights, int pu,
                                     int pv, double u, double v, double** rows, int du, int dv);

#endif
