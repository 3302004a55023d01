#ifndef NK_BREP_H
#define NK_BREP_H

// The boundary-representation tree: an assembly holds a ring of parts, a part
// a ring of shells (the first the outer one), a shell a ring of faces, a face
// a surface cut down by a ring of boundary loops (the first the outer one),
// and a boundary a ring of trimming edges. A trimming edge (tedge) pairs a
// curve in the surface's (u, v) plane (the pedge) with the same edge in space;
// two tedges along one 3D curve are twins and exactly one of them holds it.
// Every ring is circular through next/prev; owner fields are links one level
// up and never owned.

#include "Kernel/nk_class.h"

struct nk_curve;
struct nk_surface;
struct nk_attr;

enum {
    NK_TEDGE = 25,
    NK_BOUNDARY = 26,
    NK_FACE = 27,
    NK_SHELL = 28,
    NK_PART = 29,
    NK_ASSEMBLY = 30,
};

struct nk_boundary;
struct nk_face;
struct nk_shell;
struct nk_part;
struct nk_assembly;

struct nk_tedge {
    int id;
    nk_tedge* next;
    nk_tedge* prev;
    nk_boundary* owner;
    nk_curve* edge;  // owned; null when the twin holds it or the tedge is singular
    double e_tol;
    int revedge;      // 1 when the 3D edge runs against the pedge
    int gcon;         // continuity with the twin's face, -2..2; negative without twin
    nk_curve* pedge;  // owned, 2D
    int mono;
    double pe_tol;
    nk_tedge* twin;
};

struct nk_boundary {
    int id;
    nk_boundary* next;
    nk_boundary* prev;
    nk_face* owner;
    int btype;  // 0 outer, 1 hole
    nk_tedge* tedge0;
    nk_box* box;  // 2D, in the parameter plane
};

struct nk_face {
    int id;
    nk_face* next;
    nk_face* prev;
    nk_shell* owner;
    nk_surface* srf;
    int flipnorm;
    int ftype;
    nk_attr* attrs;
    nk_boundary* ob;
    nk_box* box;
};

struct nk_shell {
    int id;
    nk_shell* next;
    nk_shell* prev;
    nk_part* owner;
    int outer;  // 1 closed outer, -1 closed inner, 0 open
    nk_face* face0;
    nk_box* box;
};

struct nk_part {
    int id;
    nk_part* next;
    nk_part* prev;
    nk_assembly* owner;
    nk_shell* oshell;
};

struct nk_assembly {
    int id;
    nk_part* part0;
    nk_box* box;
};

nk_class_record** nk_tedge_register(nk_class_record** table);
nk_class_record** nk_boundary_register(nk_class_record** table);
nk_class_record** nk_face_register(nk_class_record** table);
nk_class_record** nk_shell_register(nk_class_record** table);
nk_class_record** nk_part_register(nk_class_record** table);
nk_class_record** nk_assembly_register(nk_class_record** table);

// Constructors: the new object goes between prev and next (a ring of its own
// when both are null; the missing one is taken from the other) and adopts the
// objects it is given.
nk_tedge* nk_tedge_new(nk_tedge* next, nk_tedge* prev, nk_boundary* owner, nk_curve* edge, double e_tol,
                       int revedge, int gcon, int mono, nk_curve* pedge, double pe_tol, nk_tedge* twin);
nk_boundary* nk_boundary_new(nk_boundary* next, nk_boundary* prev, nk_face* owner, int btype,
                             nk_tedge* tedge0);
nk_face* nk_face_new(nk_face* next, nk_face* prev, nk_shell* owner, nk_surface* srf, int flipnorm, int ftype,
                     nk_boundary* ob);
nk_shell* nk_shell_new(nk_shell* next, nk_shell* prev, nk_part* owner, int outer, nk_face* face0);

// The tedge's own 3D edge, else its twin's, else null.
nk_curve* nk_te_edge(const nk_tedge* te);
// The face of the tedge's boundary; null when either is missing.
nk_face* nk_te_face(const nk_tedge* te);

// Half the sum of (xa - xb)(ya + yb) over a polyline of a 2D curve: with
// samples 0 through the splines' end points and inner control points, else
// through about `samples` points spread over the spans. 0, or -1.
int nk_curve_signed_area(nk_curve* curve, double* area, int samples);

// The assembly's box becomes the union of its parts' outer shells' boxes.
void nk_assembly_box_update(nk_assembly* assembly);

#endif
