#ifndef NK_MESH_H
#define NK_MESH_H

// The kernel mesh: vertices, straight edges and flat triangles held as kernel
// objects, so the generic entries (check, compare, copy, print, transforms,
// evaluation) reach every element. A vertex lists its edges, an edge names its
// two vertices and lists its faces, a face names its three edges. The mesh
// owns everything through its vertices: destroying a vertex destroys its
// edges, destroying an edge its faces. Each kind also forms one circular ring
// through next/prev whose first element the mesh holds.

#include "Kernel/nk_class.h"

enum {
    NK_MESH = 15,
    NK_MESHVERTEX = 16,
    NK_MESHEDGE = 17,
    NK_MESHFACE = 18,
};

struct nk_meshedge;
struct nk_meshface;

// Bit-word fields: shift and width of each.
enum {
    NK_MV_EDGECNT_SHIFT = 0,
    NK_MV_EDGECNT_BITS = 16,
    NK_MV_TYPE_SHIFT = 16,
    NK_MV_TYPE_BITS = 2,
    NK_MV_SINGULAR_SHIFT = 18,
    NK_MV_SINGULAR_BITS = 3,
    NK_MV_ON_SEAM_SHIFT = 21,
    NK_MV_ON_SEAM_BITS = 2,
    NK_MV_FLAG_SHIFT = 23,

    NK_ME_FACECNT_SHIFT = 0,
    NK_ME_FACECNT_BITS = 16,
    NK_ME_RADIAL_SHIFT = 16,
    NK_ME_ON_TEDGE_SHIFT = 17,
    NK_ME_AT_END0_SHIFT = 18,
    NK_ME_AT_END1_SHIFT = 20,
    NK_ME_AT_END_BITS = 2,
    NK_ME_TANGENT0_SHIFT = 22,
    NK_ME_TANGENT1_SHIFT = 23,
    NK_ME_FLAG_SHIFT = 24,
    NK_ME_SPARE_SHIFT = 25,  // two bits: cleared on create, copied, read by nothing else

    NK_MF_REVERSE_SHIFT = 0,  // three bits, one per edge
    NK_MF_FLAG_SHIFT = 3,
    NK_MF_SPARE_SHIFT = 4,  // two bits, cleared on create

    NK_MV_EDGE_STEP = 8,  // capacity steps of the edge and face arrays
    NK_ME_FACE_STEP = 2,
    NK_MESH_MAX_COUNT = 0xFFFF,  // the most entries a 16-bit count holds
};

inline unsigned nk_bits_get(unsigned word, int shift, int width) {
    return (word >> shift) & ((1u << width) - 1u);
}
inline unsigned nk_bits_set(unsigned word, int shift, int width, unsigned value) {
    const unsigned mask = ((1u << width) - 1u) << shift;
    return (word & ~mask) | ((value << shift) & mask);
}

// A vertex. Type 0 (free) vertices have this short record; vertices on an
// object have nk_meshvertex_on, which begins with it. The record kind is kept
// apart from the type bits, which a caller may change, so that the record is
// always freed with the size it was allocated with.
struct nk_meshvertex {
    int id;
    nk_meshvertex* next;
    nk_meshvertex* prev;
    unsigned label;
    unsigned bits;  // edgecnt, type, singular, on_seam, flag
    int long_record;
    nk_meshedge** edge;  // capacity edgecnt raised to a multiple of 8
    double x[3];
};

struct nk_meshvertex_on {
    nk_meshvertex v;
    void* object;  // a link, not owned
    double param[2];
};

struct nk_meshedge {
    int id;
    nk_meshedge* next;
    nk_meshedge* prev;
    int label;
    unsigned bits;  // facecnt, radial, on_tedge, at_end0/1, tangent0/1, flag, two spare
    nk_meshvertex* vertex[2];
    nk_meshface** face;  // capacity facecnt raised to a multiple of 2
    double tangent[2][3];
};

struct nk_meshface {
    int id;
    nk_meshface* next;
    nk_meshface* prev;
    int label;
    unsigned bits;  // reverse0..2, flag, two spare
    nk_meshedge* edge[3];
};

struct nk_mesh {
    int id;
    nk_meshvertex* vertex0;
    nk_meshedge* edge0;
    nk_meshface* face0;
    nk_box* box;  // 3D, made when first asked for
};

nk_class_record** nk_mesh_register(nk_class_record** table);
nk_class_record** nk_meshvertex_register(nk_class_record** table);
nk_class_record** nk_meshedge_register(nk_class_record** table);
nk_class_record** nk_meshface_register(nk_class_record** table);

// Field access through the bit words.
inline int nk_mv_edgecnt(const nk_meshvertex* v) {
    return static_cast<int>(nk_bits_get(v->bits, NK_MV_EDGECNT_SHIFT, NK_MV_EDGECNT_BITS));
}
inline int nk_mv_type(const nk_meshvertex* v) {
    return static_cast<int>(nk_bits_get(v->bits, NK_MV_TYPE_SHIFT, NK_MV_TYPE_BITS));
}
inline int nk_mv_singular(const nk_meshvertex* v) {
    return static_cast<int>(nk_bits_get(v->bits, NK_MV_SINGULAR_SHIFT, NK_MV_SINGULAR_BITS));
}
inline int nk_mv_on_seam(const nk_meshvertex* v) {
    return static_cast<int>(nk_bits_get(v->bits, NK_MV_ON_SEAM_SHIFT, NK_MV_ON_SEAM_BITS));
}
inline int nk_mv_flag(const nk_meshvertex* v) {
    return static_cast<int>(nk_bits_get(v->bits, NK_MV_FLAG_SHIFT, 1));
}
inline int nk_me_facecnt(const nk_meshedge* e) {
    return static_cast<int>(nk_bits_get(e->bits, NK_ME_FACECNT_SHIFT, NK_ME_FACECNT_BITS));
}
inline int nk_me_bit(const nk_meshedge* e, int shift) {
    return static_cast<int>(nk_bits_get(e->bits, shift, 1));
}
inline int nk_me_at_end(const nk_meshedge* e, int k) {
    return static_cast<int>(
        nk_bits_get(e->bits, k == 0 ? NK_ME_AT_END0_SHIFT : NK_ME_AT_END1_SHIFT, NK_ME_AT_END_BITS));
}
inline int nk_mf_reverse(const nk_meshface* f, int k) {
    return static_cast<int>(nk_bits_get(f->bits, NK_MF_REVERSE_SHIFT + k, 1));
}
inline int nk_mf_flag(const nk_meshface* f) {
    return static_cast<int>(nk_bits_get(f->bits, NK_MF_FLAG_SHIFT, 1));
}

// The object a vertex lies on and its parameters; null and zeros for a short
// record, whatever its type bits say.
void* nk_mv_object(const nk_meshvertex* v);
const double* nk_mv_params(const nk_meshvertex* v);

// A long-record vertex of type 1 at t on the one-parameter object; for a
// trimming edge parameter[1] is the pedge parameter of the point (t when that
// cannot be had). Null when the object cannot be evaluated at t.
nk_meshvertex* nk_meshvertex_new_on(void* object, double t);

// Sets the count and allocates an array of that many null entries (capacity
// raised to the step); null array for 0. -1 when memory runs out or the count
// does not fit its 16 bits (nothing changed).
int nk_meshvertex_set_edges(nk_meshvertex* v, int count);
int nk_meshedge_set_faces(nk_meshedge* e, int count);

// The end tangents used for display: the stored ones where set, else a third
// of the chord (t1 pointing back into the edge). Either output may be null.
int nk_meshedge_tangents(nk_meshedge* e, double* t0, double* t1);
// At the corners A, B, C the cross product of the end tangents of the two
// edges meeting there; -1 when a tangent cannot be had.
int nk_meshface_corner_dirs(nk_meshface* f, double* d0, double* d1, double* d2);
// The corners A (start of edge 2), B (start of edge 0), C (end of edge 0);
// -1 when an edge or corner vertex is missing.
int nk_meshface_corners(const nk_meshface* f, double* a, double* b, double* c);
// The start (end 0) or end (end 1) vertex of the face's edge k.
nk_meshvertex* nk_meshface_vertex(const nk_meshface* f, int k, int end);

// Hands a Bezier span of count homogeneous (x, y, z, w) points to the spline
// display hook; -1 without one.
int nk_display_bezier(int count, double* points);
int nk_ceil_multiple(int n, int step);

#endif
