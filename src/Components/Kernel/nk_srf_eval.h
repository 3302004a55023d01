#ifndef NK_SRF_EVAL_H
#define NK_SRF_EVAL_H

// Evaluation of kernel surfaces and their partial derivatives, the current
// patch lookup, surface normals, the pool of one-patch surfaces and the small
// side queries that the normals need.
//
// Outputs of the evaluation go v order outer, u order inner: for orders
// (ku, kv) and M = max(ku, kv), derivative (i, j) for j = 0 .. kv and
// i = 0 .. min(ku, M - j); (2, 2) gives S, Su, Suu, Sv, Suv, Svv. Every output
// gets dim Cartesian values; a null pointer skips that output.

#include "Kernel/nk_surface.h"

// Custom surface evaluator (attribute key 38).
using nk_srf_evaluate_fn = int (*)(double u, double v, int du, int dv, nk_surface* surface, double** out);
using nk_srf_evaluator_copy_fn = int (*)(nk_surface* source, nk_surface* target, int mode);
int nk_srf_has_evaluator(nk_surface* surface);
// The evaluator's result, 0 when the surface has none.
int nk_srf_evaluator_eval(double u, double v, int du, int dv, nk_surface* surface, double** out);
// 1 when the source has none; otherwise the target's attributes are freed
// first and a clone sharing the client data is attached (or the evaluator's
// own copy operation runs); 0, or -1 when memory runs out.
int nk_srf_evaluator_copy(nk_surface* source, nk_surface* target, int mode);

// Moves the current node to the patch holding (u, v), without wrapping; 1
// when both lie in the domain, else 0 with the nearest patch current.
int nk_srf_locate(double u, double v, nk_surface* surface);

// On the current patch, without locating; parameters outside it extrapolate.
void nk_srf_eval_span(double u, double v, int ku, int kv, nk_surface* surface, double** out);
void nk_srf_eval_derivs(double u, double v, int ku, int kv, nk_surface* surface, double** out);
// The same into a derivative grid (rows along the v links, u order along the
// u links; each node's Pw is its vector).
void nk_srf_eval_grid(double u, double v, int ku, int kv, nk_surface* surface, nk_srf_node* grid);
// Wrap closed directions, locate, evaluate; the locate result (0 for null).
int nk_srf_eval_at(double u, double v, int ku, int kv, nk_surface* surface, nk_srf_node* grid);
int nk_srf_eval_d1(double u, double v, nk_surface* surface, double* S, double* Su, double* Sv);
int nk_srf_eval_point(double u, double v, nk_surface* surface, double* point);
// One patch in power form (types 101, 102) into a derivative grid.
void nk_srf_eval_power(double u, double v, int ku, int kv, nk_surface* surface, nk_srf_node* grid);

// Flat bilinear patches: type 1 or 21, no evaluator, one span of degree 1
// each way, not rational.
int nk_srf_is_bilinear(nk_surface* surface);
// 1 when (u, v) lies in the patch within 1e-10, else 0; the point is written
// unless the patch has no positive extent.
int nk_srf_eval_bilinear(double u, double v, const nk_surface* surface, double* point);

// Both ends of the direction have full multiplicity (degree 1 always does).
int nk_srf_clamped_u(const nk_surface* surface);
int nk_srf_clamped_v(const nk_surface* surface);
// 1 when side s (0 v start, 1 u end, 2 v end, 3 u start) collapses to a
// point: from the pole flags when either is set, else from the control points
// of a side whose knot has full multiplicity.
int nk_srf_side_singular(const nk_surface* surface, int side);

// Unit normal from Su and Sv, at a pole side from the mixed derivative (the
// given Suv, or evaluated on the current patch when null): 0 regular, 1 from
// degenerate input, -1 no normal (zero written).
int nk_srf_unit_normal(nk_surface* surface, const double* Su, const double* Sv, const double* Suv,
                       double* normal, double u, double v);
// -1 also for a null surface, a dimension other than 3 or a null normal.
int nk_srf_normal_at(double u, double v, nk_surface* surface, double* point, double* normal);
int nk_srf_normal_mid(nk_surface* surface, double* point, double* normal);

// Pool of one-span surfaces (knots 0 and 1 each way), keyed by degrees and
// doubles per control point; pooled only while a lock hook is installed.
nk_surface* nk_srf_obtain(int mu, int mv, int ratu, int ratv, int dim);
void nk_srf_release(nk_surface** surface);
int nk_srf_pool_count(int mu, int mv, int width);
// Frees every pooled surface (nk_pools_empty calls it).
void nk_srf_patch_pool_empty();

// Iso-curves: direction 1 runs along u at v = x, 0 along v at u = x. The
// target spline, or a new one with the knots of the running direction; null
// when x lies outside the fixed direction's domain by more than 1e-10.
nk_spline* nk_srf_iso_curve(int direction, double x, nk_surface* surface, nk_spline* target);
nk_spline* nk_srf_iso_v(double x, nk_surface* surface, nk_spline* target);
nk_spline* nk_srf_iso_u(double x, nk_surface* surface, nk_spline* target);
// Iso-curves of a one-patch power-form surface (types 101, 102) in power form
// over the surface's domain ends; the target, or a pooled spline.
nk_spline* nk_srf_power_iso_v(double x, nk_surface* surface, nk_spline* target);
nk_spline* nk_srf_power_iso_u(double x, nk_surface* surface, nk_spline* target);
// Nodes of the run sharing the node's knot value along u (direction 0) or v.
int nk_srf_knot_multiplicity(const nk_srf_node* node, int direction);
// The n + 1 control points from node on along u (or v) into 4-double slots,
// in order or reversed; rational points homogeneous, weight at index dim.
void nk_srf_gather_row(int n, const nk_srf_node* node, int forward, int rational, int along_u, double* buffer,
                       int dim);
// De Boor at x of the degree-p piece in the buffer (4 doubles per point);
// knots[0] is the knot at or before x, knots[-p + 1 ..] and knots[1 ..] its
// neighbours, m the multiplicity of x. Writes point 0 (a rational one divided
// by its weight, the weight at out[dim]); the end of the coordinates written.
double* nk_de_boor_buffer(double x, int m, const double* knots, double* points, int p, int rational,
                          double* out, int dim);

// Rational storages: Cartesian with weight (flag 1) and homogeneous (-1).
void nk_srf_to_homogeneous(nk_surface* surface);
void nk_srf_to_nonhomogeneous(nk_surface* surface);
// The current patch as a one-patch Bezier surface (the target, or a new
// one); status 1 for a dimension below 1, 2 when the evaluator copy failed;
// null (status 0) also for an empty patch.
nk_surface* nk_srf_patch_bezier(nk_surface* surface, nk_surface* target, int* status);
// One-patch conversions between Bezier (103) and power form (101, 102).
int nk_srf_power_to_bezier(nk_surface* surface);
nk_surface* nk_srf_bezier_to_power(nk_surface* surface);
// Splits a Bezier patch: lower (same degrees) gets the part before the
// parameter, the patch keeps the rest. For type 104 the parameter is local.
void nk_srf_patch_split_u(nk_surface* patch, double u, nk_surface* lower);
void nk_srf_patch_split_v(nk_surface* patch, double v, nk_surface* lower);

// Promotes a polynomial surface to weights 1 (flags 1, result 1); an already
// rational one keeps its storage and answers its u (else v) flag; 0 for null.
int nk_srf_to_rational(nk_surface* surface);
// Knot values of the source's columns (rows) into the target's net of the
// same size, shared as the source shares them; 0, -1 when memory runs out.
int nk_srf_copy_knots_u(const nk_surface* source, nk_surface* target);
int nk_srf_copy_knots_v(const nk_surface* source, nk_surface* target);
// Copies flags, forms, type, poles, knots, points, box and evaluator into a
// target of the same shape, or into a new (pooled for one clamped patch)
// surface; null when memory runs out.
nk_surface* nk_srf_copy(nk_surface* source, nk_surface* target);

// Removes one occurrence of the current node's v knot (direction 1) or u knot
// (direction 0); with test set only measures: the largest deviation, the
// surface untouched. Status 1 (nothing done) for a null surface or a mode
// other than -1. The current node is left at node0.
double nk_srf_remove_knot(nk_surface* surface, int direction, int mode, int test, int* status);
// One removal sweep over points[-1 .. p] (4 doubles per slot) around the
// knot knots[0], with knots[-p .. p + 1] its neighbours; p - 1 new points to
// out (4 doubles per slot), in test mode p, the last into extra.
void nk_knot_removal_step(const double* points, const double* knots, double* out, double* extra, int p,
                          int dim, int rational, int test);

// Shape queries.
// Spans of positive length along u (v): changes of the knot pointer.
int nk_srf_spans_u(const nk_surface* surface);
int nk_srf_spans_v(const nk_surface* surface);
int nk_srf_is_bezier(const nk_surface* surface);
// Opposite sides of the corner net of equal squared length within 1e-6.
int nk_srf_is_parallelogram(const nk_surface* surface);
// Every control point within tol of the tangent plane at the domain centre.
int nk_srf_is_planar(nk_surface* surface, double tol);
// Flat one-patch bilinear nets become type 1 (parallelogram) or 21.
int nk_srf_classify_plane(nk_surface* surface);
// 1 when two consecutive points of a side (not flagged as a pole) lie within
// distance tol, or a homogeneous weight there vanishes.
int nk_srf_side_degenerate_tol(const nk_surface* surface, int side, double tol);
int nk_srf_side_degenerate(const nk_surface* surface, int side);
// The distance nk_srf_side_degenerate uses: 1e-6, or eps times the box diagonal.
double nk_srf_side_tolerance(const nk_surface* surface);
// Forms anew: a direction whose seam sides meet at the corners and whose seam
// iso-curves coincide (either sense) becomes closed (1), else open; periodic
// directions stay. Then nk_srf_classify_plane.
void nk_srf_analyse(nk_surface* surface);

// A foot-point request: the surface, the parameter pair (in and out), the
// surface point, its two tangents and a fourth vector (the normal), the
// first-order grid over those vectors and optional domain corners.
struct nk_srf_request {
    nk_surface* surface;
    double* uv;
    double* point;
    double* su;
    double* sv;
    double* normal;
    nk_srf_node* grid;
    const double* lo;
    const double* hi;
};
// The frame at node0 from its control point and its neighbours' differences
// (3D only): 1 when the tangents span a normal, else 0 (zero normal).
int nk_srf_corner_frame(nk_srf_request* frame);

#endif
