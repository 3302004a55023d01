#ifndef NK_CPLIST_H
#define NK_CPLIST_H

// Three plain point containers: NK_CP_LIST, a list of control points of one
// dimension in NK_CPOINT nodes (the node also serves the spline layer as a
// growing point list and as an evaluation output chain); NK_CPL_LIST, a list
// of such lists chained through their own links; NK_SP_ARRAY, a rectangular
// array of points linked in u and v.

#include "Kernel/nk_class.h"

enum {
    NK_CP_LIST = 8,
    NK_CPL_LIST = 9,
    NK_SP_ARRAY = 10,
};

struct nk_cpoint {
    nk_cpoint* next;
    nk_cpoint* prev;
    double* P;  // dim doubles; null when dim is 0
};

struct nk_cp_list {
    int id;
    nk_cp_list* next;
    nk_cp_list* prev;
    int dim;
    int n;
    nk_cpoint* cp1;
    nk_cpoint* cpn;
    nk_box* box;
};

// Owns its lists, chained from cpl1 through their next and prev.
struct nk_cpl_list {
    int id;
    int n;
    nk_cp_list* cpl1;
    nk_cp_list* cpln;
    nk_box* box;  // always three coordinates
};

struct nk_sp_node {
    nk_sp_node* unext;
    nk_sp_node* uprev;
    nk_sp_node* vnext;
    nk_sp_node* vprev;
    double* P;
};

// nv rows of nu nodes; sp1 first node of the bottom row, spn last of the top.
struct nk_sp_array {
    int id;
    int dim;
    int nu;
    int nv;
    nk_sp_node* sp1;
    nk_sp_node* spn;
    nk_box* box;
};

nk_class_record** nk_cp_list_register(nk_class_record** table);
nk_class_record** nk_cpl_list_register(nk_class_record** table);
nk_class_record** nk_sp_array_register(nk_class_record** table);

// Constructors answer null when memory runs out, having freed what they built.
nk_cp_list* nk_cp_list_new(nk_cp_list* next, nk_cp_list* prev, int n, int dim);
void nk_cp_list_free(nk_cp_list** list);
nk_cpoint* nk_cpoint_new(nk_cpoint* next, nk_cpoint* prev, int k);
void nk_cpoint_list_free(nk_cpoint** node, int k);
nk_sp_array* nk_sp_array_new(int nu, int nv, int dim);
nk_sp_node* nk_sp_grid_new(int nu, int nv, int dim);
void nk_sp_grid_free(nk_sp_node** node, int dim);

#endif
