#ifndef NK_NEAREST_H
#define NK_NEAREST_H

// The nearest point of a spline or a curve to a given point, without a start
// guess: per span the stationary points of the squared distance and the span
// ends, spans and splines visited nearest box first and skipped once their box
// is farther than the best distance found.

struct nk_spline;
struct nk_curve;

// Candidate parameters in [0, 1] of a power-form segment through *params, or
// -1 for the built-in ones.
using nk_candidates_fn = int (*)(nk_spline* segment, int caller, double** params);
int nk_no_candidates(nk_spline* segment, int caller, double** params);

// best: the squared distance to beat, below -1 for none yet. 1 when improved.
int nk_power_nearest(nk_spline* segment, nk_candidates_fn candidates, int caller, const double* point,
                     double* best, double* t);
int nk_power_nearest_free(nk_spline* segment, const double* point, double* t);
int nk_span_nearest(nk_spline* spline, nk_candidates_fn candidates, int caller, const double* point,
                    double* best, double* t, int* error);
int nk_spline_nearest_cb(nk_spline* spline, nk_candidates_fn candidates, int caller, const double* point,
                         double* best, double* t, int* error);
int nk_spline_nearest(nk_spline* spline, const double* point, double* t, int* error);
int nk_curve_nearest_cb(nk_curve* curve, nk_candidates_fn candidates, int caller, const double* point,
                        double* best, double* t, int* error);
int nk_curve_nearest(nk_curve* curve, const double* point, double* t, int* error);

#endif
