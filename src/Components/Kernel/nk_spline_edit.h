#ifndef NK_SPLINE_EDIT_H
#define NK_SPLINE_EDIT_H

// Changes of a spline that keep its shape (knot insertion, clamping,
// reparametrisation), its copies, and the shape queries that compare splines,
// take their end points and build them point by point.
//
// Every routine that can fail for want of memory allocates what it needs
// before it changes anything: a failure leaves the spline as it was and
// answers 0 (null for the copies).

#include "Kernel/nk_spline.h"

// Inserts x up to multiplicity times (the periodic way for a periodic
// spline) and answers how many knots went in. A value within tol of an
// existing knot raises that knot's multiplicity.
int nk_spline_insert_knot(double x, int multiplicity, nk_spline* spline, double tol);
int nk_spline_insert_knot_open(double x, int multiplicity, nk_spline* spline, double tol);
int nk_spline_insert_knot_periodic(double x, int multiplicity, nk_spline* spline, double tol);

// Full multiplicity at the start (which -1), the end (1) or both (0): 0, 1
// bad arguments, 2 the start cannot be clamped, 3 the end cannot.
int nk_spline_clamp(nk_spline* spline, int which);
// Cuts the spline at x inside its first (last) span: 1 when cut, 0 when not.
int nk_spline_clamp_start(nk_spline* spline, double x);
int nk_spline_clamp_end(nk_spline* spline, double x);
int nk_spline_clamp_ends(double x0, double x1, nk_spline* spline);

// Maps the domain onto [a, b]: 1, or 0 for a null spline or an empty domain.
int nk_spline_reparam_linear(nk_spline* spline, double a, double b);
// The rational reparametrisation s = t / ((1 - e) t + e) with weights that
// keep the point set: 1 when the weights were updated, else 0.
int nk_spline_reparam_rational(nk_spline* spline, double e);
// End weights w0 and w1 by a rational reparametrisation: 1, or 0.
int nk_spline_set_end_weights(nk_spline* spline, double w0, double w1);

// A new spline equal to the source, owning all its doubles, linked between
// next and prev (a ring of its own when both are null).
nk_spline* nk_spline_dup(nk_spline* spline, nk_spline* next, nk_spline* prev);
// Moves the source's nodes and box into the target, frees the emptied
// source and clears *source; answers null.
nk_spline* nk_spline_take(nk_spline* target, nk_spline** source);
// Copies a one-span spline into target (same degree, one span) or into a
// pooled spline when target is null; null when the shapes differ.
nk_spline* nk_spline_span_copy(nk_spline* source, nk_spline* target);

// 1 the same spline, -1 the same reversed, 0 different (also in *code).
int nk_spline_same(nk_spline* a, nk_spline* b, double tol, int* code);
// The start (end 0) or end point, dim coordinates.
void nk_spline_end_point(nk_spline* spline, int end, double* point);
// Builds a spline node by node from node0: the first value clamps the start;
// a null value repeats the current knot.
double* nk_spline_put_first(nk_spline* spline, double t, const double* point, double weight);
void nk_spline_put_next(nk_spline* spline, const double* t, const double* point, double weight);

#endif
