#ifndef NK_SURFACE_H
#define NK_SURFACE_H

// The kernel's tensor-product B-spline surface, polynomial or rational: a full
// grid of nodes linked in u and v, 2 mu + nu - 1 columns by 2 mv + nv - 1
// rows. Every node of a column points at the column's u knot and every node of
// a row at the row's v knot; a repeated knot is a run of columns (rows) sharing
// one allocated double. Nodes from node0 (column 0, row 0) rightward and upward
// carry the control points; the mu - 1 columns on the left and the mv - 1 rows
// below carry knots only.

#include "Kernel/nk_class.h"
#include "Kernel/nk_numerics.h"

struct nk_spline;

enum {
    NK_SURFACE = 20,
    NK_SRFS_LIST = 21,
};

// Surface types that the check treats specially.
enum {
    NK_SRF_PLANE = 1,
    NK_SRF_C2_CUBIC = 10,
    NK_SRF_PLNQUAD = 21,
    NK_SRF_POWER = 101,
    NK_SRF_POWER01 = 102,
    NK_SRF_BEZIER = 103,
    NK_SRF_BEZIER01 = 104,
};

struct nk_surface {
    int id;
    int dim;
    int stype;
    int mu, mv;        // degrees
    int nu, nv;        // spans
    int ratu, ratv;    // 0 polynomial, 1 Cartesian + weight, -1 homogeneous
    int formu, formv;  // -2 unknown, 0 open, 1 closed, 2 periodic
    int poleu, polev;  // 1 start edge collapsed, 2 end edge, 3 both
    nk_srf_node* node0;
    nk_srf_node* noden;
    nk_srf_node* node;  // span hint, never owning
    nk_box* box;
    nk_attr* attrs;
};

// One link of a surface list; the list owns the surface.
struct nk_srfs {
    nk_srfs* next;
    nk_srfs* prev;
    nk_surface* srf;
};

struct nk_srfs_list {
    int id;
    int n;
    nk_srfs* srfs0;
    nk_srfs* srfs;  // the current link
};

nk_class_record** nk_surface_register(nk_class_record** table);
nk_class_record** nk_srfs_list_register(nk_class_record** table);

// The record with its full node net and control-point storage, without knot
// values or control-point values; null for sizes below 1, a net too large to
// count in an int, or when memory runs out (having freed what it built).
nk_surface* nk_srf_new(int dim, int stype, int mu, int mv, int nu, int nv, int ratu, int ratv, int formu,
                       int formv);
// One span each way with integer knots: degree-fold 0 and 1, or for a
// periodic direction 1 - degree .. degree, one double per column (row).
nk_surface* nk_srf_new_single(int dim, int stype, int mu, int mv, int ratu, int ratv, int formu, int formv);
void nk_srf_free(nk_surface** surface);
// A node with the given fields; the given neighbours get the back links.
nk_srf_node* nk_srf_node_new(nk_srf_node* unext, nk_srf_node* uprev, nk_srf_node* vnext, nk_srf_node* vprev,
                             double* Pw, double* u, double* v);
// Frees the nodes and control points kept for reuse (only while the default
// memory hooks are in use); nk_pools_empty calls it.
void nk_srf_pool_empty();
// The net's lower left node: from node0 left to the end, then down.
nk_srf_node* nk_srf_first_node(const nk_surface* surface);

// Integer knots for a surface whose knots are unset: for form 2 one double per
// column holding 1 - mu .. nu + mu - 1, otherwise min(max(i, 0), nu) with
// equal values sharing one double. 0, or -1 when memory runs out (the columns
// done so far keep their knots; the surface stays freeable).
int nk_srf_integer_knots_u(nk_surface* surface);
int nk_srf_integer_knots_v(nk_surface* surface);

// A new spline of the given dimension (the surface's for 0, null when
// negative) with the degree, spans, rational flag and form of that direction
// and its knots shared as the surface's columns (rows) share theirs; control
// points allocated, not filled.
nk_spline* nk_srf_u_knot_spline(const nk_surface* surface, int dim);
nk_spline* nk_srf_v_knot_spline(const nk_surface* surface, int dim);

// Knot clean-up of a net whose columns (rows) were filled with separate
// doubles: near-equal neighbours share one double, the domain ends start and
// end their runs, no run exceeds the degree and distinct knots lie more than
// 1e-10 apart. 0, or -1 when memory runs out (every double still owned once).
int nk_srf_share_knots_u(nk_surface* surface);
int nk_srf_share_knots_v(nk_surface* surface);

// Fills the box (making it when missing) with the extent of the control
// points; a homogeneous point is divided by its weight. 0, -1 when there is no
// box to fill.
int nk_srf_box_compute(nk_surface* surface);

// Appends the surface in a new last link; the new link, or null when the list
// or surface is null or memory runs out (the caller keeps the surface).
nk_srfs* nk_srfs_list_append(nk_srfs_list* list, nk_surface* surface);

#endif
