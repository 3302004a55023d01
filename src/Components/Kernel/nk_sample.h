#ifndef NK_SAMPLE_H
#define NK_SAMPLE_H

// Tools that see a curve only through evaluation: bounding boxes by
// progressive sampling, roots of a scalar function of one parameter, and the
// foot-point and box fallbacks of splines with a custom evaluator. The
// stationary points of the distance on a power-form span come from its
// polynomial instead.

#include "Kernel/nk_class.h"

struct nk_spline;

// A curve function: the point at t into out, 0 on success. Without one the
// user object's position (nk_eval_point) is sampled.
using nk_curve_fn = int (*)(void* user, double t, void* data, double* out);
// A scalar function of one parameter.
using nk_user_scalar_fn = double (*)(void* user, double t, void* data);

// Limits of a sampled box: coordinate i is checked against lower[i] where
// lower_flags[i] and against upper[i] where upper_flags[i].
struct nk_sample_limits {
    const int* lower_flags;
    const int* upper_flags;
    const double* lower;
    const double* upper;
};

// One pass of n divisions over [t0, t1]: n = 1 sets the box to the end
// points, n > 1 adds the odd division points; *growth is the largest move of
// a box side. 1 as soon as a sample exceeds a limit (check non-zero).
int nk_sample_box_pass(void* user, double t0, double t1, int n, int dim, nk_curve_fn f, void* data,
                       nk_box* box, double* growth, int check, const nk_sample_limits* limits);
// Passes of 1, 2, 4, 8 and 16 divisions until the growth settles below tol,
// then the box padded by what it might still grow; 1 when a limit was
// exceeded.
int nk_sample_box(void* user, double t0, double t1, int dim, nk_curve_fn f, void* data, double tol,
                  nk_box* box, int check, const nk_sample_limits* limits);

// Roots of f on [t0, t1] where it changes sign over one of min(max(max, 5),
// 10) parts, at most max of them. Without f the first coordinate of the
// one-dimensional spline user is taken.
int nk_scalar_roots(void* user, nk_user_scalar_fn f, void* data, double t0, double t1, int max,
                    double* roots);

// Slots of a spline's evaluator record that bound queries ask for.
enum { NK_EVALUATOR_BOX = 2, NK_EVALUATOR_FOOT = 4 };
using nk_spline_evaluator_box_fn = int (*)(nk_spline* spline, int which, nk_box* box);
using nk_spline_evaluator_foot_fn = int (*)(const double* point, nk_spline* spline, double t0, double t1,
                                            double* roots, int max);

// Parameters in [t0, t1] where (C(t) - P) . C'(t) changes sign, at most max:
// the evaluator's own search when it has one, else sampled roots.
int nk_spline_foot_search(const double* point, nk_spline* spline, double t0, double t1, double* roots,
                          int max);

// The stationary points of |C(t) - P|^2 in range[0] .. range[1] (ends
// included) on a one-span power-form spline (types 101 and 102), ascending
// into out (3 * degree entries); -1 when the distance is constant. A spline
// with a custom evaluator is searched by sampling in [0, 1] (at most 99).
int nk_spline_foot_params(const double* point, nk_spline* spline, const double* range, double* out);

// The box of the current span (which = 1) or of all spans of a spline with a
// custom evaluator: its box operation, else sampled with tolerance 1e-6; 1
// when the spline has no evaluator or the span is empty.
int nk_spline_evaluator_box(nk_spline* spline, int which, nk_box* box);

#endif
