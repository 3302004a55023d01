#ifndef NK_SRF_HOLDER_H
#define NK_SRF_HOLDER_H

// One surface handed to the projection routines in up to three forms
// (Cartesian, homogeneous, power basis), each made on first request and then
// served from the holder, with a cached quadtree of parameter patches and
// their oriented boxes.

struct nk_surface;
struct nk_obox;

// A node of the patch quadtree. Children, once subdivided: lower left, lower
// right, upper right, upper left. While count is nonzero the record is in
// use and is not freed.
struct nk_srf_patch {
    double umin, umax, vmin, vmax;
    int count;
    nk_srf_patch* parent;
    nk_srf_patch* child[4];
    nk_obox* box;  // owned
};

// Built by its caller (on the stack) with at least one form set. Derived
// forms come from the surface pool or are the held surface itself.
struct nk_srf_holder {
    nk_surface* nonhomogeneous;  // rational flags 0 or 1
    nk_surface* homogeneous;     // flags 0 or -1
    nk_surface* power;
    nk_srf_patch* root;
    int keep;  // nonzero: the root stays cached, its count set to this
};

// The held form, made and cached on first request; null for a null holder
// or when nothing can be derived (a holder holding only a homogeneous form
// has no power form).
nk_surface* nk_srf_holder_nonhomogeneous(nk_srf_holder* holder);
nk_surface* nk_srf_holder_homogeneous(nk_srf_holder* holder);
nk_surface* nk_srf_holder_power(nk_srf_holder* holder);
// The root patch of the held surface: the cached one (forgotten unless the
// keep flag is set, the caller then owning it) or a new one; null when
// *failed is set.
nk_srf_patch* nk_srf_holder_patch(nk_srf_holder* holder, int* failed);
// The caller's disposal: every derived form that is not `own` goes back to
// the pool (the power form is freed), the patch tree is freed, the fields
// are cleared.
void nk_srf_holder_dispose(nk_srf_holder* holder, const nk_surface* own);

// A root over the surface's domain with its oriented box (over [0, 1]^2 and
// an empty box without a surface); null when memory runs out.
nk_srf_patch* nk_srf_patch_new(nk_surface* surface);
// Gives the patch its four children and their oriented boxes, cut from the
// single-span surface whose domain contains the patch; nothing when it has
// children already. 0, -1 when memory runs out.
int nk_srf_patch_subdivide(nk_srf_patch* patch, nk_surface* surface);
// Frees a root not in use and its children, except children in use, which
// stay as roots of their own; clears *patch when it was freed.
void nk_srf_patch_free(nk_srf_patch** patch);

#endif
