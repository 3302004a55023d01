#ifndef NK_EVAL_H
#define NK_EVAL_H

// Generic entries of parametric objects and the evaluation services built on
// their class slots: one-sided evaluation, trimming to a parameter interval,
// iso-parameter curves, unit tangents and curvature, surface normals with their
// fallback at degenerate points, and the smoothness test across knots. Each
// entry checks the object's family before it dispatches.

#include "Kernel/nk_class.h"

int nk_ob_project(void* obj, const double* point, double* params);
int nk_ob_point_on(void* obj, const double* point, double tol, double* params);
int nk_domain(void* obj, double* d);
int nk_ob_nparams(void* obj);

// One-parameter objects.
int nk_eval1(double t, void* obj, int side, int nder, double** out);
int nk_eval1_0(double t, void* obj, double* pos);
int nk_eval1_0_left(double t, void* obj, double* pos);
int nk_eval1_1(double t, void* obj, double* pos, double* d1);
int nk_eval1_1_left(double t, void* obj, double* pos, double* d1);
int nk_ob_knot_count(void* obj);
int nk_ob_knots(void* obj, double* t);
// A new object for [t0, t1], or null.
void* nk_ob_extract(void* obj, double t0, double t1);
int nk_eval1_tan_curv(double t, void* obj, int side, double* pos, double* tangent, double* curvature);
int nk_eval1_tangent(double t, void* obj, double* tangent);
int nk_eval1_curvature(double t, void* obj, double* curvature);
int nk_eval1_tangent_left(double t, void* obj, double* tangent);
int nk_eval1_curvature_left(double t, void* obj, double* curvature);
// 0, 1 when the first derivative vanishes (outputs zeroed), -1 on bad input.
int nk_tan_curv_from_derivs(const double* d1, const double* d2, double thresh, int n, double* tangent,
                            double* curvature);
// The tangent where the first derivative vanishes, from the control data of
// the classes that have it; -1 for every other class.
int nk_eval1_tangent_fallback(void* obj, int side, double* tangent, double t);

// Two-parameter objects.
int nk_eval2_0(double u, double v, void* obj, double* pos);
int nk_ob_knot_count2(void* obj, int* nu, int* nv);
int nk_ob_knots2(void* obj, double* u, double* v);
void* nk_ob_iso(void* obj, double value, int dir);
// 0, 1 when the normal came from second derivatives, negative on failure.
int nk_eval2_normal(double u, double v, void* obj, int side, double* pos, double* su, double* sv,
                    double* normal);
int nk_eval2_normal_only(double u, double v, void* obj, int side, double* normal);
int nk_eval2_point_normal(double u, double v, void* obj, int side, double* pos, double* normal);

// 1 when the tangents (normals) agree within half a degree across every
// interior knot, else 0.
int nk_ob_is_smooth(void* obj);

// NK_POB2's display: the iso-curves at the knots.
int nk_pob2_display(void* obj);
int nk_iso_display_steps();

#endif
