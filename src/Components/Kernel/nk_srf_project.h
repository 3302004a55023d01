#ifndef NK_SRF_PROJECT_H
#define NK_SRF_PROJECT_H

// Foot points of points on kernel surfaces: Newton iterations from a start
// pair and the global search over the surface's patches, nearest box first.

#include "Kernel/nk_srf_eval.h"

// Fills a request: the grid's S, Su and Sv vectors become the three given
// vectors; lo and hi bound the parameters (null: the surface's domain).
void nk_srf_inversion_request(nk_surface* surface, double* uv, double* S, double* Su, double* Sv, double* N,
                              nk_srf_node* grid, const double* lo, const double* hi, nk_srf_request* request);
// The request's corner frame (point and tangents of node0) solved for the
// position of point X, written into the request's point vector: uv becomes
// node0's knots plus the frame coordinates. A singular frame reports 6095
// through the error hook and leaves the pair.
void nk_plane_frame_param(nk_srf_request* request, int* status);

// Second-order Newton from start over [lo, hi] (null: the domain): 0 foot
// point, 1 not a foot point (also a singular system without a pole to fall
// back on), -1 no convergence in 10 steps. uv always holds the last pair.
int nk_srf_project_newton(nk_surface* surface, const double* point, const double* start, const double* lo,
                          const double* hi, double* uv, double* S, double* normal, double* residual);
// First-order steps in the tangent plane: 1 converged within 17 steps.
int nk_srf_refine_tangent(const double* point, double* uv, nk_surface* surface);

// uv + step, a periodic direction wrapped, clamped into [lo, hi] or the
// domain widened by 1e-10.
double* nk_srf_param_step(double* uv, const double* step, const double* lo, const double* hi,
                          nk_surface* surface);
// Tangent-plane Newton from the request's pair: the number of steps when it
// converged (foot: the point projected on the final tangent plane), else 0.
// tol <= 0 keeps stepping while the gap still falls fourfold.
int nk_srf_newton_foot(const double* point, nk_srf_request* request, double* foot, double tol);
// The same over the whole domain from (u, v); 1 when converged (u, v written).
int nk_srf_newton_project(nk_surface* surface, const double* point, double* u, double* v, double* foot,
                          double tol);
// Distance of the point from the normal line at uv, or from the surface point
// when there is no normal; S and normal are optional outputs.
double nk_srf_point_residual(const double* point, nk_surface* surface, const double* uv, double* S,
                             double* normal);

// A patch projection: non-zero with uv in the patch's unit square and the
// squared distance when it found a foot point.
using nk_patch_project_fn = int (*)(nk_surface* patch, void* argument, const double* point, double* uv,
                                    double* d2);
// Visits the current-patch boxes nearest first; 1 when the callback beat
// *best (a squared distance; -1 or less: no bound): uv, *best and the
// current node set. status: from the patch extraction.
int nk_srf_patch_search(nk_surface* surface, nk_patch_project_fn callback, void* argument,
                        const double* point, double* uv, double* best, int* status);
// Grid guess, Newton, iso-curve fallback on a Bezier patch; always 1.
int nk_bezier_patch_project(nk_surface* patch, void* argument, const double* point, double* uv, double* d2);
// Nearest of the points nearest to m iso-curves at fixed u and n at fixed v
// of a power-form patch (type 102), in its unit square.
void nk_power_patch_grid(nk_surface* patch, const double* point, int m, int n, double* uv, double* d2);
// Alternating projections onto the iso-curves through uv; 1 when S moved by
// at most tol / 2 within steps.
int nk_power_patch_iso_project(nk_surface* patch, const double* point, double tol, int steps, double* uv,
                               double* d2);
// The foot point of a point on the whole surface: 1 with uv written, else 0.
int nk_srf_project(nk_surface* surface, const double* point, double* uv, int* status);

#endif
