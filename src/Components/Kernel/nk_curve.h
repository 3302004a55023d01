#ifndef NK_CURVE_H
#define NK_CURVE_H

// A kernel curve: a ring of splines (through their own next and prev)
// parametrised one after the other, which it owns; and a list of curves held
// in null-ended links.

#include "Kernel/nk_class.h"

struct nk_spline;
struct nk_curve_index;

enum {
    NK_CURVE = 12,
    NK_CRVS_LIST = 13,
};

struct nk_curve {
    int id;
    int dim;
    int nbs;   // splines in the ring
    int form;  // -2 unknown, -1 the splines do not join, 0 open, 1 closed, 2 periodic
    nk_spline* bs0;
    nk_spline* bs;  // the spline last used, never owning
    nk_box* box;
    nk_curve_index* index;  // evaluation's table of the ring's splines, owned; a hint only
};

struct nk_crvs {
    nk_crvs* next;
    nk_crvs* prev;
    nk_curve* crv;
};

struct nk_crvs_list {
    int id;
    int n;
    nk_crvs* crvs0;
    nk_crvs* crvs;  // the current link
};

nk_class_record** nk_curve_register(nk_class_record** table);
nk_class_record** nk_crvs_list_register(nk_class_record** table);

// An empty curve of the given dimension; null when memory runs out.
nk_curve* nk_curve_new(int dim);
void nk_curve_free(nk_curve** curve);
// A link holding crv, put before next and after prev when given; null when
// memory runs out.
nk_crvs* nk_crvs_new(nk_crvs* next, nk_crvs* prev, nk_curve* crv);
// Appends the curve in a new last link; the link, or null when the list or
// curve is null or memory runs out (the caller keeps the curve).
nk_crvs* nk_crvs_list_append(nk_crvs_list* list, nk_curve* crv);

// Counts the ring's splines from bs0, stores and returns the count.
int nk_curve_count(nk_curve* curve);
nk_curve* nk_curve_form_reset(nk_curve* curve);
// Stores -1 for splines that do not join (whatever was stored); otherwise
// the form of a single spline, or 0 / 1 for an open / closed chain, stored
// only over -2.
void nk_curve_form_compute(nk_curve* curve);
int nk_curve_form(nk_curve* curve);
// The start (end 0) or end point of the curve, dim coordinates.
void nk_curve_end_point(nk_curve* curve, int end, double* point);
int nk_curve_end_point_rc(nk_curve* curve, int end, double* point);

#endif
