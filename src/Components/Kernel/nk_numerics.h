#ifndef NK_NUMERICS_H
#define NK_NUMERICS_H

// The services that the object model and the numerics layer give each other.
// The two layers call each other, so both sides declare them here once.

#include "Kernel/nk_hooks.h"

// Spline node: a doubly linked chain; repeated knots share one stored double.
struct nk_snode {
    nk_snode* next;
    nk_snode* prev;
    double* Pw;
    double* t;
};

// Surface node of a net linked in u and in v; a column shares its u knot and a
// row its v knot.
struct nk_srf_node {
    nk_srf_node* unext;
    nk_srf_node* uprev;
    nk_srf_node* vnext;
    nk_srf_node* vprev;
    double* Pw;
    double* u;
    double* v;
};

// Tolerance tests and small solvers ------------------------------------------

// The numerics' residual limit of surface projection; one unit in the last
// place below 1e-5.
extern double nk_tol_dist_loose;

int nk_vec_within(const double* a, const double* b, double d, int n);
int nk_vec_within_l1(const double* a, const double* b, double d, int n);
int nk_vec_near(const double* a, const double* b, double limit2, int n);
int nk_vec_equal(const double* a, const double* b, int n);
int nk_vec_is_small(const double* a, double d, int n);
int nk_vec_is_small2(const double* a, double limit2, int n);
int nk_vec_parallel(const double* a, const double* b, int n);
int nk_sign_tol(double x, double t);
int nk_solve2x2(double* out, double a11, double a12, double b1, double a21, double a22, double b2);
int nk_tangent_coords(const double* p, const double* q, const double* r, const double* s, double* out);
int nk_quadratic_roots(double a, double b, double c, double* out);
int nk_pts_coplanar(const double* p, const double* q, const double* r, const double* s);
int nk_tri_normal(const double* p, const double* q, const double* r, int n, double* normal);

// Derivative output lists: the caller owns nodes and vectors; the builders set
// links and vector pointers and return the first node.
nk_snode* nk_deriv_list2(nk_snode* n0, nk_snode* n1, double* v0, double* v1);
nk_snode* nk_deriv_list3(nk_snode* n0, nk_snode* n1, nk_snode* n2, double* v0, double* v1, double* v2);
nk_srf_node* nk_deriv_grid1(nk_srf_node* s, nk_srf_node* su, nk_srf_node* sv, double* vs, double* vsu,
                            double* vsv);
nk_srf_node* nk_deriv_grid2(nk_srf_node* s, nk_srf_node* su, nk_srf_node* sv, nk_srf_node* suu,
                            nk_srf_node* suv, nk_srf_node* svv, double* vs, double* vsu, double* vsv,
                            double* vsuu, double* vsuv, double* vsvv);

// Homogeneous point transform: m holds count + 1 rows of n + 1 doubles;
// -1 when the divisor is 0 (out then holds the undivided values). out must
// not be the source point.
int nk_xform_point(double** m, const double* p, double* out, int n, int count);

// Custom evaluator records (attribute keys 23 and 38) -------------------------

using nk_evaluator_fn = void (*)();
enum { NK_EVALUATOR_SLOTS = 7, NK_EVALUATOR_RELEASE = 6 };

struct nk_evaluator {
    void* owner;
    int a, b, c;           // carried along unchanged by copies
    nk_evaluator* source;  // the record itself for one installed by its client
    void* client;          // shared by every copy
    nk_evaluator_fn* ops;  // table of NK_EVALUATOR_SLOTS entries, owned
};

// Release operations: a spline's gets the record, a surface's the address of
// the record's attribute slot.
using nk_spline_release_fn = void (*)(nk_evaluator* record);
using nk_srf_release_fn = void (*)(void** slot);

// A record with evaluate in slot 0 and release in slot 6; its own source when
// source is null. Null when memory runs out.
nk_evaluator* nk_evaluator_new(void* owner, int a, int b, int c, nk_evaluator* source, void* client,
                               nk_evaluator_fn evaluate, nk_evaluator_fn release);
// Attribute destructors of keys 23 and 38; the pointer ends null.
void nk_spline_evaluator_free(void** datum);
void nk_srf_evaluator_free(void** datum);

// Arc-length cache (attribute key 21) -----------------------------------------

struct nk_arclen_span {
    nk_arclen_span* next;
    nk_arclen_span* prev;
    nk_snode* node;  // start node of the span
    double length;
};

struct nk_arclen_cache {
    double tol;
    double length;
    nk_arclen_span* first;  // ring, or null
};

nk_arclen_cache* nk_arclen_cache_new(double tol);
nk_arclen_span* nk_arclen_span_new(nk_arclen_span* after, nk_snode* node);
void nk_arclen_cache_free(nk_arclen_cache** cache);

// Surface-of-revolution analysis data (attribute key 37) begins with this
// head: the surface and two counted arrays of spline-node views of its net.
// The key's destructor frees both arrays and then the record of aux bytes.
struct nk_revolution_head {
    void* surface;
    int row_count;
    nk_snode* row_nodes;
    int col_count;
    nk_snode* col_nodes;
};

// Two-parameter evaluation ------------------------------------------------------

// Evaluates a two-parameter object at (u, v) from side 1 to 4 into out, an
// array of (order + 1)(order + 2) / 2 vectors by total order; -1 for a null
// out or object, a negative order or an object that is not two-parameter.
int nk_eval2(double u, double v, void* obj, int side, int order, double** out);

// Flags of the four domain sides (0 v start, 1 u end, 2 v end, 3 u start) on
// which (u, v) lies and that the surface collapses to a point; non-zero when
// any is set. Only surfaces and faces have such sides: 0 for every other
// class, flags untouched.
int nk_ob_pole_sides(void* obj, double u, double v, int* flags);

// A point object of dimension n around the given array (taken over) or a new
// zeroed one; null for an array with n <= 0 or when memory runs out (the caller
// then keeps its array).
void* nk_point_new(int n, double* array);

// Names of object-model services ------------------------------------------------
//
// The numerics' descriptions of the object model name some services by other
// names than the functions that provide them here. Where they differ, the
// kernel's own name holds:
//
//   length record (key 21)         nk_arclen_cache; nk_length_record_new,
//                                  nk_length_record_free, nk_length_span_append
//                                  are nk_arclen_cache_new, nk_arclen_cache_free,
//                                  nk_arclen_span_new
//   nk_attr_list, nk_attr_remove   the nk_attr list head, nk_attr_take
//   nk_snode_chain_free            nk_snode_list_free
//   nk_spline_tidy_knots           nk_spline_share_knots, then nk_spline_fix_knots
//   nk_vec_homogenize              nk_vec_to_homog
//   nk_vec_dehomogenize            nk_vec_from_homog
//   nk_vec_dist_l1                 nk_vec_dist1
//   nk_vec2_cross                  nk_vec_cross2
//   nk_vec_triple_n                nk_vec_cross_dim
//   nk_unit_to_range               nk_lerp_param
//   nk_eval1_tangent_right         nk_eval1_tangent (side +1)
//   nk_eval1_curvature_right       nk_eval1_curvature (side +1)
//   nk_display_hook                nk_spline_display_hook, nk_point_display_hook
//   nk_ob_span_count, nk_ob_breaks nk_ob_knot_count, nk_ob_knots
//   nk_tol_dist, nk_tol_dist2      nk_tol_1e6, nk_tol_1e12
//   nk_tol_param, nk_tol_param2    nk_tol_1e10, nk_tol_1e20
//   nk_eps, nk_eps10, nk_eps2      nk_tol_eps, nk_tol_eps10, nk_tol_eps_sq
//   nk_sqrt_eps                    nk_tol_sqrt_eps
//   nk_sin_angle, nk_sin2_angle,   nk_sin_half_deg, nk_sin2_half_deg,
//   nk_cos_angle                   nk_cos_half_deg
//   binomial table                 nk_binomial, nk_binomial_rows
//
// The scratch pools, nk_add_cleanup and the span forms live in nk_pool.h,
// nk_basis.h, nk_lookup.h and nk_bezier.h.

#endif
