#ifndef NK_CAPSULE_H
#define NK_CAPSULE_H

// Capsules (a radius around an axis segment) that bound pieces of a Bezier
// span, and the lazily split trees of parameter intervals that carry them.

struct nk_spline;

struct nk_capsule {
    double origin[3];
    double direction[3];  // unit
    double length;
    double radius;
    // Largest sin^2 between a leg of the control polygon and the axis; 3.0
    // when the legs' projections do not run forwards.
    double straightness;
};

struct nk_interval_node {
    double start, end;
    int count;  // holders keeping the node
    nk_interval_node* parent;
    nk_interval_node* first;   // [start, middle]
    nk_interval_node* second;  // [middle, end]
    nk_capsule* capsule;       // owned
};

nk_capsule* nk_capsule_new();
void nk_capsule_free(nk_capsule** capsule);
nk_capsule* nk_capsule_copy(const nk_capsule* source, nk_capsule* target, int dim);

// Capsules of the pieces [params[k], params[k + 1]] of a one-span Bezier
// spline; *status 0, 1 the evaluator's capsule failed, 2 a weight too small.
void nk_spline_capsules(nk_spline* spline, int count, const double* params, nk_capsule** capsules,
                        int* status);
int nk_capsule_near(const nk_capsule* capsule, const double* point, double tol, int dim);

// The capsule of [t0, t1] of a spline with a custom evaluator: its capsule
// operation, else by sampling; 1 when the spline has no evaluator.
int nk_spline_evaluator_capsule(nk_spline* spline, double t0, double t1, nk_capsule* capsule);

// Null when memory runs out.
nk_interval_node* nk_interval_node_new(double start, double end, int count, nk_interval_node* parent,
                                       const nk_capsule* capsule, int dim);
void nk_interval_node_split(nk_interval_node* node, nk_spline* spline, int* status);
// Frees an unreferenced root with its subtree and clears *node; anything else
// stays.
void nk_interval_tree_free(nk_interval_node** node);

#endif
