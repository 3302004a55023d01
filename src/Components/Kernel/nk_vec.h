#ifndef NK_VEC_H
#define NK_VEC_H

// Small functions on arrays of n doubles, used in the innermost loops of the
// kernel: they never allocate and never test their pointers. Scalar results for
// n = 2, 3 and 4 are written out in coordinate order, so they equal the loop
// bit for bit. An output may be an input unless said otherwise.

// Tolerances, set by nk_init.
extern double nk_tol_eps;
extern double nk_tol_eps10;
extern double nk_tol_eps_sq;
extern double nk_tol_sqrt_eps;
extern double nk_tol_1e5;
extern double nk_tol_1e6;
extern double nk_tol_1e10;
extern double nk_tol_1e12;
extern double nk_tol_1e20;
extern double nk_sin_half_deg;
extern double nk_sin2_half_deg;
extern double nk_cos_half_deg;

// Rows 0 to 65 of Pascal's triangle, row n holding C(n, 0) .. C(n, n).
extern double* nk_binomial_rows[66];

double nk_vec_dot(const double* a, const double* b, int n);
double nk_vec_len2(const double* a, int n);
double nk_vec_len(const double* a, int n);
double nk_vec_dist2(const double* a, const double* b, int n);
double nk_vec_dist(const double* a, const double* b, int n);
double nk_vec_dist1(const double* a, const double* b, int n);
double nk_vec_norm1(const double* a, int n);
double nk_vec_sum(const double* a, int n);

double nk_vec_dot_diff(const double* a, const double* b, const double* c, int n);
double nk_vec_triple(const double* a, const double* b, const double* c);
double nk_vec_cross2(const double* a, const double* b);
double nk_vec_cross_dim(const double* a, const double* b, const double* c, int n);
double nk_vec_cross_len(const double* a, const double* b);
double nk_point_line_dist(const double* x, const double* p, const double* d);

void nk_vec_copy(const double* src, double* dst, int n);
void nk_vec_zero(double* a, int n);
void nk_vec_swap(double* a, double* b, int n);
void nk_vec_negate(const double* src, double* dst, int n);
void nk_vec_add(const double* a, const double* b, double* out, int n);
void nk_vec_sub(const double* a, const double* b, double* out, int n);
void nk_vec_mid(const double* a, const double* b, double* out, int n);
void nk_vec_scale(double s, const double* a, double* out, int n);
void nk_vec_add_scaled(const double* a, double s, const double* b, double* out, int n);
void nk_vec_sub_scaled(const double* a, double s, const double* b, double* out, int n);
void nk_vec_axpy(double s, const double* a, const double* b, double* out, int n);
void nk_vec_scale_sub(double s, const double* a, const double* b, double* out, int n);
void nk_vec_lin_comb(double s, const double* a, double t, const double* b, double* out, int n);
void nk_vec_add2_scaled(const double* p, double s, const double* a, double t, const double* b, double* out,
                        int n);
void nk_vec_lin_comb3(double s, const double* a, double t, const double* b, double u, const double* c,
                      double* out, int n);
void nk_vec_add_scaled_inplace(double s, const double* x, double* y, int n);
void nk_vec_sub_scaled_inplace(double s, const double* x, double* y, int n);
void nk_vec_mul(const double* a, const double* b, double* out, int n);
void nk_vec_mul_scaled(double s, const double* a, const double* b, double* out, int n);
// out must be neither a nor b.
void nk_vec_cross(const double* a, const double* b, double* out);
void nk_vec_from_homog(const double* src, double* dst, int n);
void nk_vec_to_homog(const double* src, double* dst, int n);

int nk_vec_normalize(double* a, int n);
int nk_vec_unit_copy(const double* src, double* dst, int n, double min);
void nk_vec3_frame(const double* v, double* u, double* w, double* out);
int nk_vec_cross_test(const double* a, const double* b, double* out);

double nk_clamp(double x, double lo, double hi);
int nk_clamp_side(double* t, double lo, double hi);
int nk_lerp_param(double a, double b, double* s);
void nk_wrap_periodic(double a, double b, double* t);
double nk_binomial(int n, int k);
void nk_binomial_prefill();
void nk_binomial_rows_build();

// Squared distance of the segments p + s u (0 <= s <= a) and q - t v
// (0 <= t <= b), u and v unit, n their unit common normal; st gets (s, t).
double nk_seg_seg_dist2(const double* p, const double* u, const double* v, const double* n, double a,
                        double b, const double* q, double* st);
int nk_arc_midpoint(const double* p, const double* l, double* c);

#endif
