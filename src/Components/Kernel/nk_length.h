#ifndef NK_LENGTH_H
#define NK_LENGTH_H

// Arc length of kernel splines, span by span within a tolerance, cached on
// the spline with the per-span lengths (attribute key 21); Romberg
// integration; and the vector transform of the curve queries.

#include "Kernel/nk_spline.h"

// Integrates f over [a, b]: trapezoid sums refined by midpoints with
// Richardson extrapolation, at most 19 levels, converged from the third row
// on when |R(k,k) - R(k,k-1)| < max(tolerance, 2^-52). 0 with *result, or 1
// when it did not converge (*result then holds the last estimate).
using nk_real_fn = double (*)(double t, void* data);
int nk_romberg(nk_real_fn f, void* data, double a, double b, double tolerance, double* result);

// The length of the spline; 0 for null. A tolerance <= 0 means 1e-6; each of
// the n spans gets tolerance / n. *failures counts spans whose integration
// did not converge: they add their last estimate, and a total with failures
// is not cached. A cached total of a tolerance not finer by 1e-6 or more is
// returned without evaluation.
double nk_arc_length(nk_spline* spline, double tolerance, int* failures);
// The span at the current node; *failed non-zero when it did not converge.
double nk_span_length(nk_spline* spline, double tolerance, int* failed);
// |C'(t)| of the spline in data (an nk_length_speed).
struct nk_length_speed {
    nk_spline* spline;
    nk_snode chain[2];
};
double nk_arc_length_speed(double t, void* data);
// The circular arc from a through b to c.
double nk_arc_length_circle(const double* a, const double* b, const double* c, int dim);

// out[i] = sum_j m[i][j] v[j] for i < count: no translation, no division.
void nk_xform_vector(double** m, const double* v, double* out, int n, int count);

#endif
