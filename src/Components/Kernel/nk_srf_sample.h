#ifndef NK_SRF_SAMPLE_H
#define NK_SRF_SAMPLE_H

// Boxes of a surface, or of any function of its two parameters, by
// progressive sampling over a parameter rectangle.

#include "Kernel/nk_sample.h"

struct nk_surface;

// A surface function: the value at (u, v) into out, 0 on success. Without one
// the surface's position (nk_srf_eval_point) is sampled.
using nk_surface_fn = int (*)(void* user, double u, double v, void* data, double* out);

// Samples (u, v): start set makes the box that point, else the box grows; 1
// when check is set and the box exceeds a limit.
int nk_srf_sample_point(nk_surface* surface, double u, double v, int dim, nk_surface_fn f, void* data,
                        nk_box* box, int start, int check, const nk_sample_limits* limits);
// One grid pass of n divisions over [ua, ub] x [va, vb] that skips the points
// earlier passes took; *growth is the largest move of a box side.
int nk_srf_sample_box_pass(nk_surface* surface, double ua, double va, double ub, double vb, int n, int dim,
                           nk_surface_fn f, void* data, nk_box* box, double* growth, int check,
                           const nk_sample_limits* limits);
// Centre, border, then grids of 4 and 8 until a pass grows the box by at most
// tol / 2; the box padded by what it might still grow. 1 when a limit was
// exceeded.
int nk_srf_sample_box(nk_surface* surface, double ua, double va, double ub, double vb, int dim,
                      nk_surface_fn f, void* data, double tol, nk_box* box, int check,
                      const nk_sample_limits* limits);
// The sampled box (tolerance 1e-6) of the current patch (which = 1) or the
// merged boxes of every non-empty patch; 0, or 1 when nothing was sampled.
int nk_srf_sampled_box(nk_surface* surface, int which, nk_box* box);

struct nk_obox;

// Slots of a surface evaluator's box and oriented-box operations.
enum { NK_SRF_EVALUATOR_BOX = 4, NK_SRF_EVALUATOR_OBOX = 5 };
using nk_srf_evaluator_box_fn = int (*)(nk_surface* surface, int which, nk_box* box);
using nk_srf_evaluator_obox_fn = int (*)(nk_surface* surface, nk_obox* box);

// The evaluator's box operation when set, else nk_srf_sampled_box.
int nk_srf_evaluator_box(nk_surface* surface, int which, nk_box* box);
// The evaluator's oriented-box operation when set, else the box sampled in
// the frame at the parameter centre, its measure 1 when the normal turns by
// more than 30 degrees; 2 when that frame is degenerate.
int nk_srf_evaluator_obox(nk_surface* surface, nk_obox* box);

// Both pole flags of an evaluator surface from samples: a side is a pole when
// ten points along it lie within 1e-5 (1e-6 of the box's largest extent
// when that exceeds 10) of its first corner.
void nk_srf_evaluator_poles(nk_surface* surface);

// Surfaces with a custom evaluator: slot 0 of the record may build their
// iso-curves itself.
using nk_srf_evaluator_iso_fn = nk_spline* (*)(nk_surface* surface, nk_spline* target, int direction,
                                               double parameter);
// Control points from the evaluator at their knots, then forms, box and pole
// flags anew; the surface type becomes 0.
void nk_srf_evaluator_refresh(nk_surface* surface);
// Splits at v (direction 1) or u (0) as nk_srf_patch_split_v/u do; lower
// gets a copy of the evaluator and both are refreshed. 1 when the surface has
// no evaluator, else 0.
int nk_srf_evaluator_split(nk_surface* surface, int direction, double parameter, nk_surface* lower);
// The iso-curve at v = parameter (direction 1) or u = parameter (0) whose
// evaluation goes through the surface; the surface must outlive it. The
// evaluator's own iso-curve operation when set; the target (its attributes
// dropped) or a new spline; null without an evaluator.
nk_spline* nk_srf_evaluator_iso(nk_surface* surface, nk_spline* target, int direction, double parameter);
// Every control point from node0 on becomes the spline's point at its knot.
void nk_spline_sample_at_knots(nk_spline* spline);

// The box of the current patch: the evaluator's (nk_srf_evaluator_box) when
// the surface has one, else that of the (mu + 1) x (mv + 1) control points
// from the current node. Into box, or a new one when null; null on failure.
nk_box* nk_srf_patch_box(nk_surface* surface, nk_box* box);

#endif
