#ifndef NK_HOLDER_H
#define NK_HOLDER_H

// One Bezier span with the forms derived from it so far (Cartesian,
// homogeneous, power) and a cached interval tree of capsules, and on top of it
// the test whether a point lies on the span.

struct nk_spline;
struct nk_interval_node;

struct nk_spline_holder {
    int dim;
    nk_spline* euclid;  // rational flag 1 or 0
    nk_spline* homog;   // rational flag -1 or 0; the same object as euclid for 0
    nk_spline* power;   // power form, homogeneous
    nk_interval_node* tree;
    int keep;  // the cached root's reference count; 0 hands the root to the caller
};

// Null when memory runs out.
nk_spline_holder* nk_spline_holder_new(int dim);
nk_spline* nk_spline_holder_euclid(nk_spline_holder* holder);
nk_spline* nk_spline_holder_homog(nk_spline_holder* holder);
nk_spline* nk_spline_holder_power(nk_spline_holder* holder);
nk_interval_node* nk_spline_holder_tree(nk_spline_holder* holder, int* error);
// 1 when the point lies on the piece under *node (within 1e-6), with *t.
int nk_spline_tree_point_on(nk_spline_holder* holder, nk_interval_node** node, const double* point, double* t,
                            int* error);
// *error: 0, 1 the root's capsule failed, 2 a split failed.
int nk_spline_holder_point_on(nk_spline_holder* holder, const double* point, double* t, int* error);
// Releases the forms the holder owns (a caller's lent span must be cleared
// from its field first) and the tree, and clears *holder.
void nk_spline_holder_free(nk_spline_holder** holder);

#endif
