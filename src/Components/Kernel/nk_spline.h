#ifndef NK_SPLINE_H
#define NK_SPLINE_H

// The kernel's B-spline curve, polynomial or rational: a record in a circular
// chain of splines and a null-ended list of nodes, m - 1 knot-only nodes, then
// n + m nodes with control points from node0; noden ends the domain. Equal
// consecutive knots share one allocated double, so a knot's multiplicity is a
// run of equal pointers, never of equal values.

#include "Kernel/nk_class.h"
#include "Kernel/nk_numerics.h"

enum {
    NK_SPLINE = 11,
    // The stream reader refuses higher degrees: the knot-only nodes and the
    // evaluation scratch grow with the degree before any control data arrives.
    NK_SPLINE_MAX_DEGREE = 64,
};

// Curve types.
enum {
    NK_LINE = 1,
    NK_PARABOLA = 2,
    NK_CIRCLE = 3,
    NK_ELLIPSE = 4,
    NK_HYPERBOLA = 5,
    NK_C2_CUBIC = 10,
    NK_POWER = 101,
    NK_POWER01 = 102,
    NK_BEZIER = 103,
    NK_BEZIER01 = 104,
    NK_POWER_STD = 105,
};

struct nk_spline {
    int id;
    nk_spline* next;
    nk_spline* prev;
    int ctype;
    int dim;
    int m;     // degree
    int n;     // spans
    int rat;   // 0 polynomial, 1 Cartesian + weight, -1 homogeneous
    int form;  // -2 unknown, 0 open, 1 closed, 2 periodic
    nk_snode* node0;
    nk_snode* noden;
    nk_snode* node;  // current-node hint
    nk_box* box;
    nk_attr* attrs;
};

nk_class_record** nk_spline_register(nk_class_record** table);

// Constructors answer null when memory runs out, having freed what they built.
nk_spline* nk_spline_create(int dim, nk_spline* next, nk_spline* prev, int ctype, int m, int n, int rat,
                            int form, int with_knots);
nk_spline* nk_spline_new(int dim, nk_spline* next, nk_spline* prev, int ctype, int m, int n, int rat,
                         int form);
nk_spline* nk_spline_new_bare(int dim, nk_spline* next, nk_spline* prev, int ctype, int m, int n, int rat,
                              int form);
void nk_spline_free(nk_spline** spline);
// Counts the spline records freed or taken back into a pool, process-wide: a
// table of spline pointers made at an older count may hold dead records.
unsigned long nk_spline_generation();
void nk_spline_generation_advance();
nk_snode* nk_snode_new(nk_snode* next, nk_snode* prev, double* Pw, double* t);
void nk_snode_free(nk_snode** node, int k);
void nk_snode_list_free(nk_snode** node, int k);
nk_snode* nk_spline_first_node(const nk_spline* spline);

// Process-wide switch of check test 31 (the trimming-edge check sets it).
void nk_spline_smooth_check_suspend();
void nk_spline_smooth_check_resume();

// Numerics on spline records -----------------------------------------------------

// Position and derivatives up to k at x on the span at the current node, into
// out[0..k] (null entries skipped); 0, -1 zero-length span or zero weight, -3
// the custom evaluator failed, -4 null spline.
int nk_spline_eval_span(double x, int k, nk_spline* spline, double** out);
// The same into a chain of output nodes (next, prev, Pw).
int nk_spline_eval_chain(double x, int k, nk_spline* spline, nk_snode* out);
// A rational spline's stored coordinates with the weight as one polynomial of
// dim + 1 coordinates.
int nk_spline_eval_homog(double x, int k, nk_spline* spline, nk_snode* out);
int nk_spline_eval_derivs(double x, int k, nk_spline* spline, double** out);
int nk_spline_eval_point(double x, nk_spline* spline, double* point);
// One-span power form (curve types 101 and 102).
int nk_spline_eval_power(double x, int k, nk_spline* spline, nk_snode* out);
int nk_spline_deriv_power(double x, nk_spline* spline, double* derivative);
// Forwarders to the generic one-parameter evaluation, from the right.
int nk_eval1_right(double x, void* obj, double* point, double* tangent);
int nk_eval_point_d1(double x, void* obj, double* point, double* derivative);
int nk_eval_point(double x, void* obj, double* point);
int nk_curve_eval_point(double x, void* obj, double* point);

int nk_spline_copy_knots(const nk_spline* source, nk_spline* copy);
int nk_spline_end_clamped(const nk_spline* spline, int end);
int nk_spline_is_bezier(const nk_spline* spline);
int nk_is_closed(void* obj, double ptol, double dtol);
void nk_spline_form_compute(nk_spline* spline);
int nk_spline_form(nk_spline* spline);
nk_spline* nk_spline_form_reset(nk_spline* spline);
void nk_spline_to_homogeneous(nk_spline* spline);
nk_spline* nk_spline_to_nonhomogeneous(nk_spline* spline);
// -1 when memory runs out (the spline is unchanged).
int nk_spline_to_rational(nk_spline* spline);

// Custom evaluators of splines (attribute key 23).
using nk_spline_evaluate_fn = int (*)(double t, int order, nk_spline* spline, double** out);
using nk_spline_evaluator_copy_fn = int (*)(nk_spline* source, nk_spline* target, int mode);
int nk_spline_has_evaluator(nk_spline* spline);
int nk_spline_evaluator_eval(double t, int order, nk_spline* spline, double** out);
int nk_spline_evaluator_copy(nk_spline* source, nk_spline* target, int mode);

// Tangent at a point where the first derivative vanishes, from the control
// points at a clamped end or the second derivative.
int nk_spline_tangent_fallback(nk_spline* spline, int side, double* tangent, double t);

#endif
