#ifndef NK_XRESULT_H
#define NK_XRESULT_H

// Intersection results as kernel objects, so that they can be checked,
// compared, copied, printed, measured, displayed and freed through the
// generic entries. The intersected objects are referenced, never owned; the
// data lists are owned. None of them travels in the object stream.

#include "Kernel/nk_class.h"

struct nk_curve;
struct nk_surface;
struct nk_face;
struct nk_tedge;
struct nk_crvs_list;

enum {
    NK_XCC_HEADER = 14,
    NK_XCS_HEADER = 22,
    NK_XSS_3D_HEADER = 23,
    NK_XSS_HEADER = 24,
    NK_XFF_HEADER = 31,
};

// Curve with curve.
struct nk_ccxd {
    nk_ccxd* next;
    nk_ccxd* prev;
    double s, t;
    double A[3], B[3];
    double dist;
    int at_s_knot, at_t_knot, md_A_to_B, md_B_to_A, parallel, from, to;
};
struct nk_xcc_header {
    int id;
    double eps;
    nk_curve* crvA;
    nk_curve* crvB;
    nk_ccxd* ccxd0;
};

// Curve with surface.
struct nk_csxd {
    nk_csxd* next;
    nk_csxd* prev;
    double t;
    double uv[2];
    double C[3], S[3];
    double dist;
    int at_t_knot, at_u_knot, at_v_knot;
    int md_C_to_su[2];
    int md_S_to_C, parallel;
    int from, to;  // 0 within, 1 above, -1 below the surface, -2 the curve's end
};
struct nk_xcs_header {
    int id;
    double eps;
    nk_curve* crv;
    nk_surface* srf;
    nk_csxd* csxd0;
};

// Surface with surface as segments.
struct nk_pseg_item {
    nk_pseg_item* next;
    nk_pseg_item* prev;
    double uvA[2], uvB[2];
};
struct nk_pseg {
    nk_pseg* next;
    nk_pseg* prev;
    nk_pseg_item* item0;
};
struct nk_cseg {
    nk_cseg* next;
    nk_cseg* prev;
    int V_id0, V_id1;
    nk_curve* crv;
    nk_curve* pcrvA;
    nk_curve* pcrvB;
    int tan0, tan1, lhsA, rhsA, lhsB, rhsB;
};
struct nk_refpt {
    nk_refpt* next;
    nk_refpt* prev;
    int V_id;
    double Va[3], Vb[3];
    double pVa[2], pVb[2];
    double dist;
    int ptype;
};
struct nk_xss_header {
    int id;
    nk_surface* srfA;
    nk_surface* srfB;
    double eps;
    double ftol;
    nk_pseg* pseg0;
    nk_cseg* cseg0;
    nk_refpt* refpt0;
};

// Surface with surface as 3D curves and points.
struct nk_xss_3d_header {
    int id;
    nk_surface* srfA;
    nk_surface* srfB;
    double ftol;
    nk_crvs_list* x_crvs;
    void* x_pts;
    nk_crvs_list* x_crvs_ov;
};

// Face with face: new trimming edges for each face.
struct nk_tedl {
    nk_tedl* next;
    nk_tedl* prev;
    int V_id0, V_id1, eonf0, eonf1;
    nk_tedge* te;
    int ff_tan0, ff_tan1, lhs, rhs;
    nk_tedge* ote0;
    double t0;
    nk_tedge* ote1;
    double t1;
};
struct nk_xff_header {
    int id;
    nk_face* fA;
    nk_face* fB;
    double ftol;
    nk_tedl* nteAdp;
    nk_tedl* nteBdp;
};

nk_class_record** nk_xcc_header_register(nk_class_record** table);
nk_class_record** nk_xcs_header_register(nk_class_record** table);
nk_class_record** nk_xss_header_register(nk_class_record** table);
nk_class_record** nk_xss_3d_header_register(nk_class_record** table);
nk_class_record** nk_xff_header_register(nk_class_record** table);

// The list frees of a segment result: each clears the head it is given.
void nk_xss_free_points(nk_pseg** pseg0);
void nk_xss_free_branches(nk_cseg** cseg0);
void* nk_xss_free_lists(nk_xss_header* result);

// One projection step from (ub, vb), where the surface is S0 with first
// derivatives Su and Sv, towards P: the least-squares (du, dv) of
// [Su Sv](du, dv) = P - S0, (u, v) = (ub + du, vb + dv). A singular frame
// leaves (0, 0) and reports routine 6095, code 1 to the error hook.
void nk_srf_foot_step(double ub, double vb, const double* S0, const double* Su, const double* Sv,
                      const double* P, double* u, double* v, int* status);

#endif
