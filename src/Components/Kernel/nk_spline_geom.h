#ifndef NK_SPLINE_GEOM_H
#define NK_SPLINE_GEOM_H

// Spline geometry beyond evaluation: the exact box of rational spans whose
// weights change sign, nearest-point projection, the point-on test, splitting
// and the hand-over of Bezier spans to the display hook. The spline class
// record reaches these through its slots.

#include "Kernel/nk_spline.h"

// Recursion depth of nk_spline_box_rational, process-wide: boxing rational
// spans is not reentrant across threads.
extern int nk_rbox_depth;

// Box of one rational Bezier span of degree m given as m + 1 homogeneous
// points of dim + 1 doubles, into min and max: 0; -1 when the end weights
// differ in sign or one is 0 (the span runs through infinity); -2 when the
// subdivision runs deeper than 64 levels. On failure the box is left as it
// was (-1, -2 at the top) or marked empty (a failed half).
int nk_spline_box_rational(int dim, int m, const double* points, double* min, double* max);

// The box of a homogeneous spline with a weight <= 0: by splitting into
// pieces until each is one span, then by nk_spline_box_rational. Null (the
// box marked empty) when a span cannot be boxed.
nk_box* nk_spline_box_signed(nk_spline* spline);

// The parameter of the spline point nearest to point: 0, or -1.
int nk_spline_project(nk_spline* spline, const double* point, double* t);
// 1 when the point lies within tol of the spline (t set), 0 when not, -1
// when the spline has no box or a span cannot be boxed. The current-node hint
// is restored.
int nk_spline_point_on(nk_spline* spline, const double* point, double tol, double* t);

// Hands every span of nonzero length to nk_spline_display_hook in Bezier
// form, each point as (x, y, z, w); a one-dimensional spline as its graph
// (t, x(t)). -1 without a hook, for an empty spline or when the hook refused
// a span (the other spans are still handed over).
int nk_spline_display(nk_spline* spline);

#endif
