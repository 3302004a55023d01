#ifndef NK_CURVE_LOCATE_H
#define NK_CURVE_LOCATE_H

struct nk_curve;

// Makes the spline of the curve that holds t current, searching from the
// current spline (the first when none) forwards or backwards; a periodic
// spline wraps t into its domain for the search. 1 when found, else 0 with the
// last (t beyond the end) or the first spline (t before the start) current.
int nk_curve_locate(double t, nk_curve* curve);

#endif
