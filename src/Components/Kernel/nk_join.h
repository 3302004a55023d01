#ifndef NK_JOIN_H
#define NK_JOIN_H

// Joining splines end to start and the curve operations built on splitting,
// joining and degree elevation. A failure for want of memory leaves every
// input as it was.

struct nk_spline;
struct nk_curve;

// Appends *second to first and frees it (clearing *second); answers first's
// new form. -2 when either is null, the dimensions differ, the ends are
// farther apart than squared distance 1e-12 or either form is not open; -1
// when the degrees or rational flags differ; -2 also when memory runs out or
// the splines are too large. A refused join changes neither spline.
int nk_spline_join(nk_spline* first, nk_spline** second);
// The append without checks: 0, or -2 (both unchanged) on failure.
int nk_spline_join_unchecked(nk_spline* first, nk_spline** second);

// Splits the curve at t: a new curve with the splines before t, the curve
// keeping the rest; null when t is outside or at the start (or on failure,
// the curve then unchanged); the curve itself at its end.
nk_curve* nk_curve_split(nk_curve* curve, double t);
// Joins neighbouring splines wherever possible, then chains the parameters.
void nk_curve_join(double t_start, nk_curve* curve);
// Shifts the knots so that the head starts at t_start and each spline starts
// where its predecessor ends.
void nk_curve_chain_params(double t_start, nk_curve* curve);
// Appends the spline and the splines chained to it; the curve's head.
nk_spline* nk_curve_append(nk_curve* curve, nk_spline* spline);
// A copy into target (a new curve when null); null when memory runs out.
nk_curve* nk_curve_copy(nk_curve* curve, nk_curve* target);
// The whole curve as one spline (degrees raised to the highest, flags made
// rational when any is); null for a null or empty curve or on failure. When
// a gap prevents a full join the spline stays linked to the other pieces.
nk_spline* nk_curve_to_spline(nk_curve* curve);

#endif
