#ifndef NK_SRF_ANALYTIC_H
#define NK_SRF_ANALYTIC_H

// Geometric parameters of surfaces built as planes, cylinders, cones,
// spheres, tori and surfaces of revolution, recovered from their nets and
// cached in their attribute lists; and the closed-form inversion of points
// on them.

#include "Kernel/nk_box.h"
#include "Kernel/nk_conic.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_surface.h"

enum {
    NK_SRF_CYLINDER = 2,
    NK_SRF_CONE = 3,
    NK_SRF_SPHERE = 4,
    NK_SRF_TORUS = 5,
    NK_SRF_REVOLUTION = 6,
    NK_ATTR_PLANE = 32,
    NK_ATTR_CYLINDER = 33,
    NK_ATTR_CONE = 34,
    NK_ATTR_SPHERE = 35,
    NK_ATTR_TORUS = 36,
    NK_ARCS = 5,  // room in an arc list; analyses take at most four
};

struct nk_plane_rec {
    nk_surface* surface;
    int flag;
    int parallelogram;
    double O[3], e1[3], e2[3], n[3];
    double ee, ff, ef, D;  // e1.e1, e2.e2, e1.e2, (e1.e2)^2 - (e1.e1)(e2.e2)
};

struct nk_cylinder_rec {
    nk_surface* surface;
    int direction;  // 1 u runs along the axis, 2 v does
    int orientation;
    int count;
    double O[3], top[3], A[3];
    double radius, L;
    nk_conic arcs[NK_ARCS];
};

struct nk_cone_rec {
    nk_surface* surface;
    int direction;  // 3 or 1: u along the axis, 0 or 2: v; 1 and 2: first row at the larger circle
    int orientation;
    int count;
    double O[3], O2[3], A[3];
    double r0, r1, L;
    nk_conic arcs[NK_ARCS];
};

struct nk_sphere_rec {
    nk_surface* surface;
    int direction;
    int orientation;
    int count_u, count_v;
    double O[3], A[3], R[3];
    double cu[3], ru, cv[3], rv;
    double meridian;
    nk_conic arcs_u[NK_ARCS], arcs_v[NK_ARCS];
};

struct nk_torus_rec {
    nk_surface* surface;
    int direction;
    int orientation;
    int count_u, count_v;
    double O[3], A[3];
    double major, minor;
    double R[3];
    double cu[3], ru, cv[3], rv;
    nk_conic arcs_u[NK_ARCS], arcs_v[NK_ARCS];
};

// A row (direction 1) or column (2) of a net seen as a spline whose nodes
// point at the surface's own control points and knots.
struct nk_srf_view {
    nk_spline spline;
    nk_box box;
    double lo[3], hi[3];
};

struct nk_revolution_rec {
    nk_revolution_head head;  // surface and the node arrays of the two views
    int direction;            // 1 rows along u are circles about the axis, 2 columns
    int count;
    double O[3], A[3], R[3];
    double radius;
    nk_srf_view row, col;
    nk_conic arcs[NK_ARCS];
};

// Any of the records by type (plane types 1 and 21).
struct nk_analytic {
    int type;
    union {
        nk_plane_rec plane;
        nk_cylinder_rec cylinder;
        nk_cone_rec cone;
        nk_sphere_rec sphere;
        nk_torus_rec torus;
        nk_revolution_rec revolution;
    };
};

// Fills the view over nodes (2 m + n - 1 of them for the direction's degree
// and spans) through node: the box of its control points, or null.
nk_box* nk_srf_row_view(nk_surface* surface, nk_srf_node* node, int direction, nk_srf_view* view,
                        nk_snode* nodes);
// Node count a view of the direction needs.
int nk_srf_view_size(const nk_surface* surface, int direction);

int nk_srf_plane_params(nk_surface* surface, nk_plane_rec* record);
int nk_srf_cylinder_params(nk_surface* surface, nk_cylinder_rec* record);
int nk_srf_cone_params(nk_surface* surface, nk_cone_rec* record);
int nk_srf_sphere_params(nk_surface* surface, nk_sphere_rec* record);
int nk_srf_torus_params(nk_surface* surface, nk_torus_rec* record);
// Allocates the two view arrays into the record's head; the caller frees
// them (nk_srf_revolution_free) unless the record goes to the cache.
int nk_srf_revolution_params(nk_surface* surface, nk_revolution_rec* record);
void nk_srf_revolution_free(nk_revolution_rec* record);
// The type into record->type and the record of that type: 1, else 0.
int nk_srf_analytic_params(nk_surface* surface, nk_analytic* record);

// The type when its record is (or now gets) cached; the type itself for
// non-analytic types; 0 when the record cannot be made or the surface has a
// custom evaluator.
int nk_srf_analytic_cache(nk_surface* surface);
// The cached or newly computed record (one of the structs above), null when
// it cannot be made or the type is not analytic; *status 0.
void* nk_srf_analytic_data(nk_surface* surface, int* status);

// Point on a surface: non-zero when X lies on it within tol, with its
// parameters. Analytic types invert in closed form; others go through the
// global projection and, when the foot is still off the normal line, the
// Newton projection (its code in *error).
int nk_srf_point_param(nk_surface* surface, const double* X, double* u, double* v, double tol, int* error);
int nk_plane_point_param(nk_surface* surface, const double* X, double* u, double* v, double tol, int* error);
int nk_cylinder_point_param(nk_surface* surface, const double* X, double* u, double* v, double tol,
                            int* error);
int nk_cone_point_param(nk_surface* surface, const double* X, double* u, double* v, double tol, int* error);
int nk_sphere_point_param(nk_surface* surface, const double* X, double* u, double* v, double tol, int* error);
int nk_torus_point_param(nk_surface* surface, const double* X, double* u, double* v, double tol, int* error);
// The record is rebuilt when it was made for another surface.
int nk_revolve_point_param(nk_surface* surface, const double* X, double* u, double* v,
                           nk_revolution_rec* record, double tol, int* error);
// Type 21 patches (the current one): 0 off, 1 found, 2 to 5 at a collapsed
// corner (P00 = P10, P10 = P11, P11 = P01, P01 = P00).
int nk_bilinear_point_param(nk_surface* surface, const double* X, double* u, double* v, double tol);

#endif
